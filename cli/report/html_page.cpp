#include "html_page.h"

#include <stdio.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "error_names.h"
#include "text_escape.h"

namespace report {

namespace {

const char kStyle[] =
    "body{font-family:sans-serif;margin:24px;color:#222;background:#fff}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:24px 0 8px}"
    "p.meta{color:#555;margin:0 0 12px}"
    "table{border-collapse:collapse;font-size:13px}"
    "th,td{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top}"
    "th{background:#eef}td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "td.never,td.after-close{color:#b00;font-weight:bold}"
    "p.note{background:#fff4d6;border-left:4px solid #f0ad4e;padding:6px 10px;max-width:900px}"
    "li.finding{margin:2px 0}tr.problem-row.err td.sev{color:#b00;font-weight:bold}"
    "tr.problem-row.wrn td.sev{color:#8a6d00;font-weight:bold}"
    ".call{display:inline-block;margin:1px;padding:0 4px;border-radius:3px;background:#e4ecf4;font-size:12px}"
    ".call.wrn{background:#f7d774}.call.err{background:#e57373;color:#fff}"
    ".call.after-close{outline:2px solid #b00}"
    "code{font-size:12px}svg text{font-size:12px;font-family:sans-serif}"
    ".tl-bar{display:flex;flex-wrap:wrap;gap:6px 16px;align-items:center;font-size:13px;margin:0 0 6px}"
    ".tl-zoom button{font-size:14px;min-width:30px;margin-right:3px;padding:1px 6px}"
    ".tl-range{font-variant-numeric:tabular-nums;color:#333}.tl-legend{color:#444}"
    ".sw{display:inline-block;width:12px;height:12px;border-radius:2px;vertical-align:-1px;margin:0 3px 0 0}"
    ".sw.inf,.mark.inf rect{background:#4a7fb5;fill:#4a7fb5}.sw.wrn,.mark.wrn rect{background:#e0a000;fill:#e0a000}"
    ".sw.err,.mark.err rect{background:#d9534f;fill:#d9534f}"
    ".tl-body{display:flex;width:100%;border:1px solid #ddd;background:#fff}.tl-labels{flex:none}"
    ".tl-plotbox{flex:1 1 auto;min-width:0;padding:0 16px 0 8px}"
    ".tl-plot{display:block;overflow:visible;cursor:crosshair;user-select:none}"
    "text.thread-label{font-weight:bold}text.axis-name,text.tick-clock{fill:#777}"
    "line.tick{stroke:#ddd}rect.lane-band{fill:#fff}rect.lane-band.odd{fill:#f4f7fb}"
    ".mark rect.point{stroke:#fff;stroke-width:.5}.mark:hover rect{stroke:#000;stroke-width:1}"
    "rect.tl-select{fill:#4a7fb5;fill-opacity:.15;stroke:#4a7fb5}";

std::string H(std::string_view text) { return HtmlText(text); }

std::string Cell(const std::string &text, bool number = false) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + text + "</td>";
}

std::string Num(uint64_t value) { return std::to_string(value); }

std::string Addresses(const std::vector<std::string> &list) {
    std::string text;
    for (const std::string &a : list) text += (text.empty() ? "" : "<br>") + H(a);
    return text.empty() ? "-" : text;
}

void Chart(std::string *out, const Summary &summary, const std::vector<size_t> &order) {
    const std::vector<LineShape> &shapes = TracerLineShapes();
    uint64_t most = 1;
    for (size_t i : order) most = std::max(most, summary.Functions()[i].calls);
    const int left = 190, width = 520, bar = 14, gap = 8;
    const int height = static_cast<int>(order.size()) * (bar + gap) + 30;
    char buffer[512];
    snprintf(buffer, sizeof buffer,
             "<svg class=\"chart\" width=\"%d\" height=\"%d\" role=\"img\" "
             "aria-label=\"calls, errors and warnings per function\">",
             left + width + 80, height);
    *out += buffer;
    int y = 4;
    for (size_t i : order) {
        const FunctionStats &f = summary.Functions()[i];
        auto w = [&](uint64_t n) { return static_cast<int>(static_cast<double>(n) * width / static_cast<double>(most)); };
        int calls = std::max(w(f.calls), 1), errors = w(f.errors), warnings = w(f.warnings);
        snprintf(buffer, sizeof buffer,
                 "<g class=\"bar\"><text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>"
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#7aa6d6\"/>"
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#d9534f\"/>"
                 "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#f0ad4e\"/>"
                 "<text x=\"%d\" y=\"%d\">%llu</text></g>",
                 left - 6, y + bar - 3, shapes[i].function.c_str(), left, y, calls, bar, left, y, errors, bar,
                 left + errors, y, warnings, bar, left + calls + 6, y + bar - 3,
                 static_cast<unsigned long long>(f.calls));
        *out += buffer;
        y += bar + gap;
    }
    snprintf(buffer, sizeof buffer,
             "<g><rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#7aa6d6\"/><text x=\"%d\" y=\"%d\">calls</text>"
             "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#d9534f\"/><text x=\"%d\" y=\"%d\">errors</text>"
             "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"#f0ad4e\"/><text x=\"%d\" y=\"%d\">warnings</text></g>",
             left, y + 2, left + 16, y + 12, left + 70, y + 2, left + 86, y + 12, left + 145, y + 2, left + 161, y + 12);
    *out += buffer;
    *out += "</svg>\n";
}

/* SHA-256 (FIPS 180-4) in base64: the page lets its own script run by this
   hash of it, and nothing else. */
std::string Sha256Base64(std::string_view text) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m(text);
    const uint64_t bits = static_cast<uint64_t>(m.size()) * 8;
    m += '\x80';
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 7; i >= 0; --i) m += static_cast<char>(bits >> (i * 8));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t at = 0; at < m.size(); at += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(static_cast<unsigned char>(m[at + 4 * i])) << 24 |
                   static_cast<uint32_t>(static_cast<unsigned char>(m[at + 4 * i + 1])) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(m[at + 4 * i + 2])) << 8 |
                   static_cast<uint32_t>(static_cast<unsigned char>(m[at + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    unsigned char digest[33] = {0};
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(h[i / 4] >> (24 - 8 * (i % 4)));
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (int i = 0; i < 33; i += 3) {
        const uint32_t v = static_cast<uint32_t>(digest[i]) << 16 | static_cast<uint32_t>(digest[i + 1]) << 8 | digest[i + 2];
        out += kBase64[v >> 18 & 63];
        out += kBase64[v >> 12 & 63];
        out += i + 1 < 32 ? kBase64[v >> 6 & 63] : '=';
        out += i + 2 < 32 ? kBase64[v & 63] : '=';
    }
    return out;
}

/* The timeline's script: it lays the marks and the axis out for the width
   the page has and for the range shown, and zooms (the buttons, or a drag
   across the plot).  It reads only the numbers of the data-* attributes
   and writes only numbers and its own texts: nothing of a log's text goes
   through it.  ASCII, without "</" or "<!--". */
const char kTimelineScript[] = R"JS(
(function () {
  'use strict';
  var box = document.getElementById('timeline');
  if (!box) return;
  var plot = box.querySelector('svg.tl-plot'), axis = plot.querySelector('g.tl-axis');
  var sel = plot.querySelector('rect.tl-select'), shown = box.querySelector('.tl-range');
  var NS = plot.namespaceURI, MIN = 2, POINT = 3, LEAST = 4;
  var first = Number(box.getAttribute('data-first')), span = Number(box.getAttribute('data-span'));
  var top = Number(box.getAttribute('data-axis')), height = Number(plot.getAttribute('height'));
  var marks = Array.prototype.slice.call(plot.querySelectorAll('rect.duration, rect.point'));
  var at = marks.map(function (r) {
    return [Number(r.getAttribute('data-a')), Number(r.getAttribute('data-b')), r.getAttribute('class') === 'point'];
  });
  var view = [0, span];
  function pad(n, w) { var s = String(n); while (s.length < w) s = '0' + s; return s; }
  function niceStep(raw) {
    for (var s = 1; ; s *= 10) {
      if (s >= raw) return s;
      if (2 * s >= raw) return 2 * s;
      if (5 * s >= raw) return 5 * s;
    }
  }
  function digitsOf(step) { var d = 6; while (d > 0 && step % 10 === 0) { step /= 10; --d; } return d; }
  function seconds(t, d) {
    t = Math.round(t);
    var whole = Math.floor(t / 1e6), part = pad(t - whole * 1e6, 6).slice(0, d);
    return '+' + whole + (d ? '.' + part : '') + ' s';
  }
  function clock(t, d) {
    var all = first + Math.round(t), s = Math.floor(all / 1e6), us = all - s * 1e6, day = s % 86400;
    return pad(Math.floor(day / 3600), 2) + ':' + pad(Math.floor(day / 60) % 60, 2) + ':' + pad(day % 60, 2) +
           (d ? '.' + pad(us, 6).slice(0, d) : '');
  }
  function make(name, attributes, text) {
    var e = document.createElementNS(NS, name);
    for (var k in attributes) e.setAttribute(k, attributes[k]);
    if (text) e.textContent = text;
    return e;
  }
  function plotWidth() { return plot.getBoundingClientRect().width || 1000; }
  function draw() {
    var w = plotWidth(), a = view[0], b = view[1], k = w / (b - a);
    for (var i = 0; i < marks.length; ++i) {
      var m = marks[i], x, mw;
      if (at[i][2]) {
        x = (at[i][1] - a) * k - POINT / 2;
        mw = POINT;
      } else {
        x = (at[i][0] - a) * k;
        mw = Math.max(MIN, (at[i][1] - at[i][0]) * k);
        if (x < -MIN) { mw -= -MIN - x; x = -MIN; }
        if (x + mw > w + MIN) mw = Math.max(MIN, w + MIN - x);
      }
      m.removeAttribute('transform');
      m.setAttribute('x', x.toFixed(2));
      m.setAttribute('width', mw.toFixed(2));
      if (x > w + POINT || x + mw < -POINT) m.setAttribute('display', 'none');
      else m.removeAttribute('display');
    }
    while (axis.firstChild) axis.removeChild(axis.firstChild);
    /* The clock's digits show the first stamp's fraction exactly. */
    var step = niceStep((b - a) / Math.max(2, Math.floor(w / 140))), d = digitsOf(step);
    var cd = Math.max(d, digitsOf(first % 1e6));
    for (var t = Math.ceil(a / step) * step; t <= b; t += step) {
      var tx = (t - a) * k, anchor = tx < 50 ? 'start' : tx > w - 50 ? 'end' : 'middle';
      axis.appendChild(make('line', {'class': 'tick', x1: tx.toFixed(2), x2: tx.toFixed(2), y1: top - 6, y2: height}));
      axis.appendChild(make('text', {'class': 'tick-label', x: tx.toFixed(2), y: 12, 'text-anchor': anchor},
                            seconds(t, d)));
      axis.appendChild(make('text', {'class': 'tick-clock', x: tx.toFixed(2), y: 26, 'text-anchor': anchor},
                            clock(t, cd)));
    }
    shown.textContent = 'showing ' + seconds(a, 6) + ' (' + clock(a, 6) + ') to ' + seconds(b, 6) + ' (' +
                        clock(b, 6) + ') of ' + seconds(span, 6);
    box.setAttribute('data-view', Math.round(a) + ' ' + Math.round(b));
  }
  function zoomTo(a, b) {
    if (b - a < LEAST) { var c = (a + b) / 2; a = c - LEAST / 2; b = c + LEAST / 2; }
    if (b - a > span) { a = 0; b = span; }
    if (a < 0) { b -= a; a = 0; }
    if (b > span) { a -= b - span; b = span; }
    view = [Math.max(0, a), b];
    draw();
  }
  function around(factor) {
    var c = (view[0] + view[1]) / 2, h = (view[1] - view[0]) * factor / 2;
    zoomTo(c - h, c + h);
  }
  function by(part) { var d = (view[1] - view[0]) * part; zoomTo(view[0] + d, view[1] + d); }
  var actions = {'in': function () { around(0.5); }, 'out': function () { around(2); },
                 'left': function () { by(-0.5); }, 'right': function () { by(0.5); },
                 'reset': function () { zoomTo(0, span); }};
  Array.prototype.forEach.call(box.querySelectorAll('button[data-zoom]'), function (button) {
    button.addEventListener('click', actions[button.getAttribute('data-zoom')]);
  });
  var from = null;
  function xOf(e) { var r = plot.getBoundingClientRect(); return Math.min(Math.max(e.clientX - r.left, 0), r.width); }
  function stretch(to) {
    sel.setAttribute('x', Math.min(from, to).toFixed(2));
    sel.setAttribute('width', Math.abs(to - from).toFixed(2));
  }
  plot.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    from = xOf(e);
    stretch(from);
    sel.removeAttribute('display');
    e.preventDefault();
  });
  window.addEventListener('mousemove', function (e) { if (from !== null) stretch(xOf(e)); });
  window.addEventListener('mouseup', function (e) {
    if (from === null) return;
    var to = xOf(e), k = (view[1] - view[0]) / plotWidth(), a = view[0];
    sel.setAttribute('display', 'none');
    if (Math.abs(to - from) >= 5) zoomTo(a + Math.min(from, to) * k, a + Math.max(from, to) * k);
    from = null;
  });
  window.addEventListener('resize', draw);
  draw();
})();
)JS";

const char *KindOf(Severity severity) {
    return severity == Severity::kError ? "err" : severity == Severity::kWarning ? "wrn" : "inf";
}

/* The numbers of a text like "[132 140]" or "104 IN/RDNORM, 108 OUT/0"
   after open and up to close: each item's first number. */
void NumbersIn(std::string_view value, std::string_view open, std::string_view close, std::string_view separator,
               std::vector<int64_t> *out) {
    const size_t start = value.find(open);
    if (start == std::string_view::npos) return;
    value.remove_prefix(start + open.size());
    const size_t end = value.rfind(close);
    if (end != std::string_view::npos) value = value.substr(0, end);
    while (!value.empty()) {
        const size_t next = value.find(separator);
        std::string_view item = value.substr(0, next);
        item = item.substr(0, item.find(' '));
        int64_t number;
        if (ParseDecimal(item, &number)) out->push_back(number);
        if (next == std::string_view::npos) break;
        value.remove_prefix(next + separator.size());
    }
}

/* The items of "0x5c4 (0x5c, 0x60)" after its pointer. */
std::vector<std::string_view> ItemsIn(std::string_view value) {
    std::vector<std::string_view> items;
    const size_t start = value.find(" (");
    if (start == std::string_view::npos) return items;
    value.remove_prefix(start + 2);
    if (!value.empty() && value.back() == ')') value.remove_suffix(1);
    while (!value.empty()) {
        const size_t next = value.find(", ");
        items.push_back(value.substr(0, next));
        if (next == std::string_view::npos) break;
        value.remove_prefix(next + 2);
    }
    return items;
}

/* Seconds from the start ("+0.001 s") and the clock time ("14:47:54.101")
   of a place on the axis, with as many digits as the step needs. */
std::string SecondsText(int64_t micros, int digits) {
    char text[48];
    snprintf(text, sizeof text, "+%lld.%06lld", static_cast<long long>(micros / 1000000),
             static_cast<long long>(micros % 1000000));
    std::string s = text;
    s.resize(s.size() - 6 + static_cast<size_t>(digits));
    if (digits == 0) s.pop_back();
    return s + " s";
}

std::string ClockText(int64_t micros, int digits) {
    const int64_t seconds = micros / 1000000, day = seconds % 86400;
    char text[48];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", static_cast<int>(day / 3600), static_cast<int>(day / 60 % 60),
             static_cast<int>(day % 60), static_cast<long long>(micros % 1000000));
    std::string s = text;
    s.resize(s.size() - 6 + static_cast<size_t>(digits));
    if (digits == 0) s.pop_back();
    return s;
}

int64_t NiceStep(int64_t raw) {
    for (int64_t s = 1;; s *= 10) {
        if (s >= raw) return s;
        if (2 * s >= raw) return 2 * s;
        if (5 * s >= raw) return 5 * s;
    }
}

/* A wait draws on at most this many lanes, and the waits at most this many
   marks beyond one each, so that the page stays as bounded as its calls. */
enum { kMaxWaitLanes = 16, kMaxWaitCopies = 5000 };

/* The timeline of stamped calls: time across, one lane per socket (and one
   for a thread's calls on no socket), the lanes grouped by thread.  A line's
   stamp is when its call returned: a timed call is a bar from its stamp less
   its duration to its stamp, a call without a duration a tick at its stamp.
   A wait (select, WSAPoll, WSAWaitForMultipleEvents) is drawn on the lanes
   of the sockets its line names.  Its hover is the whole line.  The page
   lays it out in percent; its script lays it out again in pixels for the
   range shown, with marks at least MIN pixels wide. */
void Timeline(std::string *out, const Summary &summary, std::string *script) {
    const std::vector<TimelineCall> &calls = summary.Timeline();
    const std::vector<LineShape> &shapes = TracerLineShapes();
    *out += "<h2>Timeline</h2>\n";
    if (calls.empty()) {
        *out += "<p class=\"meta\">no stamped lines: trace with wiretap run -t (and -T for durations) for a "
                "timeline</p>\n";
        return;
    }
    /* A stamp is the call's end: the range runs from the earliest start. */
    int64_t first = calls[0].timeMicros, last = calls[0].timeMicros;
    for (const TimelineCall &c : calls) {
        first = std::min(first, c.timeMicros - std::max<int64_t>(c.durationMicros, 0));
        last = std::max(last, c.timeMicros);
    }
    const int64_t span = std::max<int64_t>(last - first, 1);

    /* The sockets of each wait, from its line's values: select's sets (as
       -v shows them when the call returned), WSAPoll's entries, and the
       events of WSAWaitForMultipleEvents by the sockets that WSAEventSelect
       tied to them earlier in the same process. */
    std::vector<std::vector<int64_t>> waitedFor(calls.size());
    /* (file, process, socket) -> its event, and (file, process, event) -> its sockets */
    std::map<std::tuple<size_t, uint32_t, int64_t>, std::string> eventOf;
    std::map<std::tuple<size_t, uint32_t, std::string>, std::vector<int64_t>> socketsOf;
    uint64_t copies = 0, waitsCut = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const TimelineCall &c = calls[i];
        const std::string &function = shapes[c.shape].function;
        if (function != "select" && function != "WSAPoll" && function != "WSAWaitForMultipleEvents" &&
            function != "WSAEventSelect")
            continue;
        LogRecord record;
        if (!ParseLogLine(c.text, &record) || record.kind != LineKind::kCall) continue;
        std::vector<int64_t> sockets;
        if (function == "WSAEventSelect") {
            if (record.argumentCount < 2 || c.severity == Severity::kError || !c.onSocket) continue;
            /* A socket has one event at a time: a new one replaces the last. */
            std::string &event = eventOf[std::make_tuple(c.file, c.process, c.socket)];
            if (!event.empty()) {
                std::vector<int64_t> &before = socketsOf[std::make_tuple(c.file, c.process, event)];
                before.erase(std::remove(before.begin(), before.end(), c.socket), before.end());
            }
            event = std::string(record.arguments[1]);
            socketsOf[std::make_tuple(c.file, c.process, event)].push_back(c.socket);
            continue;
        }
        if (function == "select") {
            for (size_t a = 1; a < 4 && a < record.argumentCount; ++a)
                NumbersIn(record.arguments[a], " ([", "])", " ", &sockets);
        } else if (function == "WSAPoll") {
            if (record.argumentCount >= 1) NumbersIn(record.arguments[0], " (", ")", ", ", &sockets);
        } else if (record.argumentCount >= 2) {
            for (std::string_view event : ItemsIn(record.arguments[1])) {
                auto found = socketsOf.find(std::make_tuple(c.file, c.process, std::string(event)));
                if (found != socketsOf.end()) sockets.insert(sockets.end(), found->second.begin(), found->second.end());
            }
        }
        std::vector<int64_t> unique;
        for (int64_t s : sockets)
            if (s != -1 && std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(s);
        if (unique.size() > kMaxWaitLanes) unique.resize(kMaxWaitLanes), ++waitsCut;
        if (unique.empty()) continue;
        if (copies + unique.size() - 1 > kMaxWaitCopies) {
            ++waitsCut;
            continue;
        }
        copies += unique.size() - 1;
        waitedFor[i] = std::move(unique);
    }

    /* Lanes per thread, the threads in order of first sight; in a thread
       its sockets by number, then its other calls. */
    struct Lane {
        size_t thread;
        bool onSocket;
        int64_t socket;
        uint64_t life;   /* one lane per life of a socket */
    };
    std::vector<std::pair<size_t, std::pair<uint32_t, uint32_t>>> threads;   /* file, (process, thread) */
    std::vector<Lane> lanes;
    std::map<std::tuple<size_t, bool, int64_t, uint64_t>, size_t> laneIndex;
    /* (file, process, socket) -> its life in the latest call on it: a wait is on the lives that are current */
    std::map<std::tuple<size_t, uint32_t, int64_t>, uint64_t> lifeNow;
    std::vector<size_t> laneStart(calls.size() + 1), laneList;
    for (size_t i = 0; i < calls.size(); ++i) {
        const TimelineCall &c = calls[i];
        auto thread = std::make_pair(c.file, std::make_pair(c.process, c.thread));
        size_t t = std::find(threads.begin(), threads.end(), thread) - threads.begin();
        if (t == threads.size()) threads.push_back(thread);
        auto laneFor = [&](bool onSocket, int64_t socket, uint64_t life) {
            auto found = laneIndex.emplace(std::make_tuple(t, onSocket, onSocket ? socket : 0, onSocket ? life : 0),
                                           lanes.size());
            if (found.second) lanes.push_back(Lane{t, onSocket, onSocket ? socket : 0, onSocket ? life : 0});
            laneList.push_back(found.first->second);
        };
        laneStart[i] = laneList.size();
        if (c.onSocket) lifeNow[std::make_tuple(c.file, c.process, c.socket)] = c.life;
        if (waitedFor[i].empty()) laneFor(c.onSocket, c.socket, c.life);
        else
            for (int64_t s : waitedFor[i]) {
                auto now = lifeNow.find(std::make_tuple(c.file, c.process, s));
                laneFor(true, s, now != lifeNow.end() ? now->second : 0);
            }
    }
    laneStart[calls.size()] = laneList.size();

    const int laneHeight = 18, groupHeight = 22, axisHeight = 34, labelsWidth = 230;
    std::vector<int> laneY(lanes.size());
    std::vector<size_t> order(lanes.size());
    for (size_t l = 0; l < lanes.size(); ++l) order[l] = l;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Lane &x = lanes[a], &y = lanes[b];
        if (x.thread != y.thread) return x.thread < y.thread;
        if (x.onSocket != y.onSocket) return x.onSocket;
        if (x.socket != y.socket) return x.socket < y.socket;
        return x.life < y.life;
    });
    std::vector<int> threadY(threads.size());
    int y = axisHeight;
    for (size_t n = 0; n < order.size(); ++n) {
        const Lane &lane = lanes[order[n]];
        if (n == 0 || lanes[order[n - 1]].thread != lane.thread) threadY[lane.thread] = y, y += groupHeight;
        laneY[order[n]] = y;
        y += laneHeight;
    }
    const int height = y + 6;

    char buffer[512];
    snprintf(buffer, sizeof buffer,
             "<div class=\"tl\" id=\"timeline\" data-first=\"%lld\" data-span=\"%lld\" data-axis=\"%d\">\n"
             "<div class=\"tl-bar\"><span class=\"tl-zoom\">"
             "<button type=\"button\" data-zoom=\"in\" title=\"zoom in\">+</button>"
             "<button type=\"button\" data-zoom=\"out\" title=\"zoom out\">-</button>"
             "<button type=\"button\" data-zoom=\"left\" title=\"earlier\">&lt;</button>"
             "<button type=\"button\" data-zoom=\"right\" title=\"later\">&gt;</button>"
             "<button type=\"button\" data-zoom=\"reset\" title=\"the whole log\">reset</button></span>"
             "<span class=\"tl-range\">",
             static_cast<long long>(first), static_cast<long long>(span), axisHeight);
    *out += buffer;
    *out += "showing " + SecondsText(0, 6) + " (" + ClockText(first, 6) + ") to " + SecondsText(span, 6) + " (" +
            ClockText(first + span, 6) + ")</span>";
    *out += "<span class=\"tl-legend\"><span class=\"sw inf\"></span>information <span class=\"sw wrn\"></span>warning "
            "<span class=\"sw err\"></span>error; a bar is a call's duration, ending at its stamp; a tick, a call "
            "without one (trace with -T); hover a mark for its line, drag across the plot to zoom</span></div>\n";

    snprintf(buffer, sizeof buffer, "<div class=\"tl-body\"><svg class=\"tl-labels\" width=\"%d\" height=\"%d\">",
             labelsWidth, height);
    *out += buffer;
    *out += "<text class=\"axis-name\" x=\"4\" y=\"12\">seconds from the start</text>"
            "<text class=\"axis-name\" x=\"4\" y=\"26\">clock time</text>";
    for (size_t t = 0; t < threads.size(); ++t) {
        std::string name = "thread " + std::to_string(threads[t].second.second) + " of process " +
                           std::to_string(threads[t].second.first);
        if (summary.Files().size() > 1) name += " (" + summary.Files()[threads[t].first] + ")";
        snprintf(buffer, sizeof buffer, "<text class=\"thread-label\" x=\"4\" y=\"%d\">", threadY[t] + 15);
        *out += buffer + H(name) + "</text>";
    }
    for (size_t l : order) {
        /* A wait on a number no call of the timeline was on has no life to name. */
        const std::string label = !lanes[l].onSocket ? "other calls"
                                  : lanes[l].life != 0 ? "socket " + SocketId(lanes[l].socket, lanes[l].life)
                                                       : "socket " + std::to_string(lanes[l].socket);
        snprintf(buffer, sizeof buffer, "<g class=\"lane\"><text x=\"16\" y=\"%d\">%s</text></g>", laneY[l] + 13,
                 label.c_str());
        *out += buffer;
    }
    snprintf(buffer, sizeof buffer,
             "</svg><div class=\"tl-plotbox\"><svg class=\"tl-plot\" width=\"100%%\" height=\"%d\" role=\"img\" "
             "aria-label=\"calls over time, per socket and thread\"><g class=\"tl-lanes\">",
             height);
    *out += buffer;
    for (size_t n = 0; n < order.size(); ++n) {
        snprintf(buffer, sizeof buffer, "<rect class=\"lane-band%s\" x=\"0\" y=\"%d\" width=\"100%%\" height=\"%d\"/>",
                 n % 2 ? " odd" : "", laneY[order[n]], laneHeight);
        *out += buffer;
    }
    *out += "</g><g class=\"tl-axis\">";
    /* The axis as for a plot of about 1000 pixels; the script draws it for its width. */
    const int64_t step = NiceStep((span + 6) / 7);
    auto digitsOf = [](int64_t s) {
        int digits = 6;
        for (; digits > 0 && s % 10 == 0; s /= 10) --digits;
        return digits;
    };
    const int digits = digitsOf(step), clockDigits = std::max(digits, digitsOf(first % 1000000));
    for (int64_t t = 0; t <= span; t += step) {
        const double x = static_cast<double>(t) * 100.0 / static_cast<double>(span);
        const char *anchor = x < 5 ? "start" : x > 95 ? "end" : "middle";
        snprintf(buffer, sizeof buffer,
                 "<line class=\"tick\" x1=\"%.4f%%\" x2=\"%.4f%%\" y1=\"%d\" y2=\"%d\"/>"
                 "<text class=\"tick-label\" x=\"%.4f%%\" y=\"12\" text-anchor=\"%s\">%s</text>"
                 "<text class=\"tick-clock\" x=\"%.4f%%\" y=\"26\" text-anchor=\"%s\">%s</text>",
                 x, x, axisHeight - 6, height, x, anchor, SecondsText(t, digits).c_str(), x, anchor,
                 ClockText(first + t, clockDigits).c_str());
        *out += buffer;
    }
    *out += "</g><g class=\"tl-marks\">";
    for (size_t i = 0; i < calls.size(); ++i) {
        const TimelineCall &c = calls[i];
        const int64_t end = c.timeMicros - first, start = end - std::max<int64_t>(c.durationMicros, 0);
        *out += std::string("<g class=\"mark ") + KindOf(c.severity) + "\"><title>" + H(c.text) + "</title>";
        for (size_t at = laneStart[i]; at < laneStart[i + 1]; ++at) {
            const int top = laneY[laneList[at]];
            if (c.durationMicros >= 0)
                snprintf(buffer, sizeof buffer,
                         "<rect class=\"duration\" data-a=\"%lld\" data-b=\"%lld\" x=\"%.4f%%\" y=\"%d\" "
                         "width=\"%.4f%%\" height=\"10\"/>",
                         static_cast<long long>(start), static_cast<long long>(end),
                         static_cast<double>(start) * 100.0 / static_cast<double>(span), top + 4,
                         static_cast<double>(end - start) * 100.0 / static_cast<double>(span));
            else
                snprintf(buffer, sizeof buffer,
                         "<rect class=\"point\" data-a=\"%lld\" data-b=\"%lld\" x=\"%.4f%%\" y=\"%d\" width=\"3\" "
                         "height=\"14\" transform=\"translate(-1.5 0)\"/>",
                         static_cast<long long>(end), static_cast<long long>(end),
                         static_cast<double>(end) * 100.0 / static_cast<double>(span), top + 2);
            *out += buffer;
        }
        *out += "</g>";
    }
    snprintf(buffer, sizeof buffer,
             "</g><rect class=\"tl-select\" x=\"0\" y=\"0\" width=\"0\" height=\"%d\" display=\"none\"/></svg></div>"
             "</div></div>\n",
             height);
    *out += buffer;
    if (summary.TimelineLeftOut() > 0)
        *out += "<p class=\"meta\">the first " + Num(calls.size()) + " stamped calls are shown; " +
                Num(summary.TimelineLeftOut()) + " more are not</p>\n";
    if (waitsCut > 0)
        *out += "<p class=\"meta\">" + Num(waitsCut) + " waits name more sockets than are drawn: they are drawn on " +
                "some of their sockets' lanes, or on their other calls' lane</p>\n";
    *script = kTimelineScript;
}
}  // namespace

const char *HtmlPageScript() { return kTimelineScript; }

std::string HtmlPage(const Summary &summary, uint64_t notUnderstood) {
    std::string page;
    WriteHtmlPage(summary, notUnderstood, [&](const std::string &piece) { page += piece; });
    return page;
}

void WriteHtmlPage(const Summary &summary, uint64_t notUnderstood,
                   const std::function<void(const std::string &)> &write) {
    const std::vector<LineShape> &shapes = TracerLineShapes();
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "script-src 'sha256-";
    static const std::string hash = Sha256Base64(kTimelineScript);
    out += hash;
    out += "'\"><title>wiretap report</title><style>";
    out += kStyle;
    out += "</style></head><body>\n<h1>wiretap report</h1>\n<p class=\"meta\">";
    std::string files;
    for (const std::string &f : summary.Files()) files += (files.empty() ? "" : ", ") + H(f);
    out += files + ": " + Num(summary.Lines()) + " lines";
    if (notUnderstood > 0) out += ", " + Num(notUnderstood) + " not understood";
    out += "</p>\n";

    std::vector<size_t> order;
    for (size_t i = 0; i < summary.Functions().size(); ++i)
        if (summary.Functions()[i].calls > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return summary.Functions()[a].calls > summary.Functions()[b].calls;
    });

    out += "<h2>Calls per function</h2>\n";
    Chart(&out, summary, order);
    const bool timed = summary.AnyDuration();
    out += std::string("<table class=\"functions\"><thead><tr><th>function</th><th>calls</th><th>errors</th>"
                       "<th>warnings</th>") +
           (timed ? "<th>seconds</th><th>usecs/call</th><th>slowest usecs</th>" : "") +
           "<th>most frequent codes</th></tr></thead><tbody>\n";
    for (size_t i : order) {
        const FunctionStats &f = summary.Functions()[i];
        std::string times;
        if (timed) {
            char total[32];
            snprintf(total, sizeof total, "%lld.%06lld", static_cast<long long>(f.totalMicros / 1000000),
                     static_cast<long long>(f.totalMicros % 1000000));
            times = Cell(total, true) +
                    Cell(f.timed ? std::to_string(f.totalMicros / static_cast<int64_t>(f.timed)) : "-", true) +
                    Cell(f.timed ? std::to_string(f.slowestMicros) : "-", true);
        }
        out += "<tr class=\"function-row\">" + Cell(H(shapes[i].function)) + Cell(Num(f.calls), true) +
               Cell(Num(f.errors), true) + Cell(Num(f.warnings), true) + times + Cell(H(Summary::TopCodes(f, summary.CodesShown()))) +
               "</tr>\n";
    }
    out += "</tbody></table>\n";

    out += "<h2>Traces</h2>\n<table class=\"traces\"><thead><tr><th>log</th><th>label</th><th>process</th>"
           "<th>thread</th><th>started</th><th>stopped</th><th>lines</th></tr></thead><tbody>\n";
    for (const TraceEntry &t : summary.Traces()) {
        /* As the started line shows it, and in decimal as stamps and %t do. */
        char thread[32];
        snprintf(thread, sizeof thread, "0x%X (%u)", t.thread, t.thread);
        /* The process is known from a stamped started line only. */
        out += "<tr class=\"trace-row\">" + Cell(H(summary.Files()[t.file])) + Cell(H(t.label)) +
               Cell(t.process != 0 ? Num(t.process) : "-", true) + Cell(thread) +
               Cell(H(t.started)) + Cell(t.stopped.empty() ? "(not stopped)" : H(t.stopped)) +
               Cell(Num(t.lines), true) + "</tr>\n";
    }
    out += "</tbody></table>\n";
    const std::string note = summary.OverlapNote();
    if (!note.empty()) out += "<p class=\"note\">" + H(note) + "</p>\n";

    const std::vector<std::string> findings = summary.ProblemTexts();
    if (!findings.empty()) {
        out += "<h2>Problems</h2>\n<ul class=\"findings\">\n";
        for (const std::string &f : findings) out += "<li class=\"finding\">" + H(f) + "</li>\n";
        out += "</ul>\n";
    }

    std::string script;
    Timeline(&out, summary, &script);
    if (!script.empty()) out += "<script>" + script + "</script>\n";

    out += "<h2>Errors and warnings</h2>\n";
    if (summary.ProblemLines().empty()) {
        out += "<p class=\"meta\">none</p>\n";
    } else {
        out += "<table class=\"problems\"><thead><tr><th>log</th><th>line</th><th>severity</th><th>code</th>"
               "<th>the line</th></tr></thead><tbody>\n";
        for (const ProblemLine &p : summary.ProblemLines()) {
            const bool error = p.severity == Severity::kError;
            const char *name = ErrorNameOf(p.code);
            out += std::string("<tr class=\"problem-row ") + (error ? "err" : "wrn") + "\">" +
                   Cell(H(summary.Files()[p.file])) + Cell(Num(p.line), true) + "<td class=\"sev\">" +
                   (error ? "ERR" : "WRN") + "</td>" + Cell(std::to_string(p.code) + (name[0] ? " " : "") + name) +
                   Cell("<code>" + H(p.text) + "</code>") + "</tr>\n";
            if (out.size() >= (1 << 16)) write(out), out.clear();
        }
        out += "</tbody></table>\n";
        if (summary.ProblemLinesLeftOut() > 0)
            out += "<p class=\"meta\">and " + Num(summary.ProblemLinesLeftOut()) +
                   " more, not shown (wiretap report --severity WRN,ERR --decode lists them all)</p>\n";
    }

    out += "<h2>Sockets</h2>\n<table class=\"sockets\"><thead><tr><th>socket</th><th>label</th><th>from</th>"
           "<th>bound</th><th>connected</th><th>sent</th><th>received</th><th>errors</th><th>closed</th>"
           "<th>calls in log order</th></tr></thead><tbody>\n";
    summary.ForEachSocket([&](const SocketEntry &s) {
        std::string calls;
        for (const SocketCall &c : s.callList) {
            const char *kind = c.severity == Severity::kError ? "err" : c.severity == Severity::kWarning ? "wrn" : "inf";
            /* The hover is the whole line, as in the log. */
            calls += std::string("<span class=\"call ") + kind + (c.afterClose ? " after-close" : "") + "\" title=\"" +
                     H(c.text) + "\">" + H(shapes[c.shape].function) +
                     (c.hasCode ? " " + CodeWithName(c.code) : "") + (c.afterClose ? " (after close)" : "") +
                     "</span>";
        }
        if (s.callsLeftOut > 0)
            calls += " and " + Num(s.callsLeftOut) + " more (wiretap report --socket " + SocketId(s.number, s.life) +
                     " --decode lists them)";
        const std::string closed = Summary::ClosedText(s);
        const char *closedClass = !s.closed ? "never" : s.usesAfterClose > 0 ? "after-close" : "closed";
        out += "<tr class=\"socket-row\">" + Cell(SocketId(s.number, s.life), true) + Cell(H(s.label)) +
               Cell(H(s.origin)) + Cell(Addresses(s.bound)) + Cell(Addresses(s.connected)) +
               Cell(std::to_string(s.sent), true) + Cell(std::to_string(s.received), true) +
               Cell(Num(s.errors), true) + "<td class=\"" + closedClass + "\">" + H(closed) + "</td>" + Cell(calls) +
               "</tr>\n";
        if (out.size() >= (1 << 16)) write(out), out.clear();
    });
    out += "</tbody></table>\n";
    if (summary.SocketsLeftOut() > 0)
        out += "<p class=\"meta\">and " + Num(summary.SocketsLeftOut()) +
               " other sockets, closed, without errors and with fewer bytes (--all-sockets shows them)</p>\n";
    out += "</body></html>\n";
    write(out);
}

}  // namespace report
