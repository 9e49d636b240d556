/* --html: one page that stands alone (inline CSS and SVG, nothing fetched):
   the summary tables, a bar chart of calls, errors and warnings per
   function, the timeline of stamped calls, and one row per socket with its
   calls in log order.  Its one script, the timeline's zoom, is a constant
   that the page's policy lets run by its hash; no text of a log goes into
   it. */
#ifndef WIRETAP_REPORT_HTML_PAGE_H
#define WIRETAP_REPORT_HTML_PAGE_H

#include <functional>
#include <string>

#include "summary.h"

namespace report {

/* The summary must have been made with its socket calls kept. */
std::string HtmlPage(const Summary &summary, uint64_t notUnderstood);
/* The same in pieces, so that a page of many sockets and problems is not
   held whole. */
void WriteHtmlPage(const Summary &summary, uint64_t notUnderstood,
                   const std::function<void(const std::string &)> &write);
/* The page's script, on a page with a timeline only. */
const char *HtmlPageScript();

}  // namespace report

#endif
