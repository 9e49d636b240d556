/* --html: one page that stands alone (inline CSS and SVG, no script, nothing
   fetched): the summary tables, a bar chart of calls, errors and warnings per
   function, and one row per socket with its calls in log order. */
#ifndef WIRETAP_REPORT_HTML_PAGE_H
#define WIRETAP_REPORT_HTML_PAGE_H

#include <string>

#include "summary.h"

namespace report {

/* The summary must have been made with its socket calls kept. */
std::string HtmlPage(const Summary &summary, uint64_t notUnderstood);

}  // namespace report

#endif
