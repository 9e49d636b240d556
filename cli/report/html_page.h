/* --html: one page that stands alone (inline CSS and SVG, no script, nothing
   fetched): the summary tables, a bar chart of calls, errors and warnings per
   function, and one row per socket with its calls in log order. */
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

}  // namespace report

#endif
