/* Failures by call site (see call_sites.h). */
#include "call_sites.h"

#include <algorithm>

#include "error_names.h"
#include "text_escape.h"

namespace report {

void CallSiteGroups::Add(const LogRecord &record, uint64_t lineNumber, size_t file) {
    if (record.kind != LineKind::kCall || record.severity == Severity::kInfo || !record.hasCode ||
        record.callSite.empty())
        return;
    const size_t shape = ShapeIndex(record.shape);
    std::string key = std::to_string(shape) + " " + std::to_string(record.code) + " ";
    key.append(record.callSite.data(), record.callSite.size());
    auto found = index_.find(key);
    if (found != index_.end()) {
        ++groups_[found->second].count;
        return;
    }
    if (groups_.size() >= kMaxCallSiteGroups) {
        ++leftOut_;
        return;
    }
    index_.emplace(std::move(key), groups_.size());
    groups_.push_back(Group{shape, record.code, std::string(record.callSite), 1, lineNumber, file});
}

void CallSiteGroups::Render(const std::vector<std::string> &files, std::string *out) const {
    if (groups_.empty()) return;
    std::vector<size_t> order(groups_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return groups_[a].count > groups_[b].count; });
    const std::vector<LineShape> &shapes = TracerLineShapes();
    *out += "\nfailures by call site\n";
    for (size_t i = 0; i < order.size() && i < kShownCallSiteGroups; ++i) {
        const Group &g = groups_[order[i]];
        std::string text = shapes[g.shape].function + ": " + CodeWithName(g.code) + " x" + std::to_string(g.count) +
                           " at " + g.site + ", first at line " + std::to_string(g.firstLine);
        if (files.size() > 1 && g.file < files.size()) text += " of " + files[g.file];
        *out += "  " + TerminalText(text) + "\n";
    }
    uint64_t others = leftOut_;
    for (size_t i = kShownCallSiteGroups; i < order.size(); ++i) others += groups_[order[i]].count;
    if (others > 0) *out += "  and " + std::to_string(others) + " failures at other call sites\n";
}

}  // namespace report
