#include "socket_packing.h"

#include <stdint.h>

#include <string_view>
#include <utility>

namespace report {

namespace {

void PutNumber(std::string *out, uint64_t v) {
    while (v >= 0x80) {
        *out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    *out += static_cast<char>(v);
}
void PutSigned(std::string *out, int64_t v) {
    PutNumber(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}
void PutText(std::string *out, std::string_view text) {
    PutNumber(out, text.size());
    out->append(text.data(), text.size());
}

struct Unpacker {
    const std::string &in;
    size_t at;
    uint64_t Number() {
        uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            unsigned char c = static_cast<unsigned char>(in[at++]);
            v |= static_cast<uint64_t>(c & 0x7F) << shift;
            if ((c & 0x80) == 0) return v;
        }
    }
    int64_t Signed() {
        uint64_t v = Number();
        return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    std::string Text() {
        size_t n = static_cast<size_t>(Number());
        std::string text = in.substr(at, n);
        at += n;
        return text;
    }
};

}  // namespace

void PackSocket(const SocketEntry &e, std::string *out) {
    PutNumber(out, e.owner);
    PutSigned(out, e.number);
    PutNumber(out, e.life);
    /* An accepted socket's origin ends with its peer: kept once. */
    const bool peerInOrigin = !e.peer.empty() && e.origin.size() > e.peer.size() &&
                              e.origin.compare(e.origin.size() - e.peer.size(), e.peer.size(), e.peer) == 0;
    PutNumber(out, (e.closed ? 1u : 0u) | (peerInOrigin ? 2u : 0u));
    PutText(out, peerInOrigin ? std::string_view(e.origin).substr(0, e.origin.size() - e.peer.size())
                              : std::string_view(e.origin));
    PutText(out, e.peer);
    PutNumber(out, e.bound.size());
    for (const std::string &a : e.bound) PutText(out, a);
    PutNumber(out, e.connected.size());
    for (const std::string &a : e.connected) PutText(out, a);
    PutSigned(out, e.sent);
    PutSigned(out, e.received);
    PutNumber(out, e.calls);
    PutNumber(out, e.errors);
    PutNumber(out, e.warnings);
    PutNumber(out, e.firstLine);
    PutNumber(out, e.closedAt);
    PutNumber(out, e.usesAfterClose);
    if (e.usesAfterClose > 0) {
        PutNumber(out, e.firstUseAfterClose);
        PutNumber(out, e.firstUseFunction);
        PutNumber(out, e.firstUseThread);
    }
    PutNumber(out, e.callList.size());
    for (const SocketCall &c : e.callList) {
        PutNumber(out, c.shape);
        PutNumber(out, static_cast<uint64_t>(c.severity) | (c.hasCode ? 4u : 0u) | (c.afterClose ? 8u : 0u));
        PutSigned(out, c.code);
        PutNumber(out, c.line - e.firstLine);
        PutText(out, c.text);
    }
    PutNumber(out, e.callsLeftOut);
}

SocketEntry UnpackSocket(const std::string &packed, size_t at) {
    Unpacker in{packed, at};
    SocketEntry e;
    e.owner = static_cast<size_t>(in.Number());
    e.number = in.Signed();
    e.life = in.Number();
    const uint64_t flags = in.Number();
    e.closed = (flags & 1) != 0;
    e.origin = in.Text();
    e.peer = in.Text();
    if ((flags & 2) != 0) e.origin += e.peer;
    for (uint64_t n = in.Number(); n > 0; --n) e.bound.push_back(in.Text());
    for (uint64_t n = in.Number(); n > 0; --n) e.connected.push_back(in.Text());
    e.sent = in.Signed();
    e.received = in.Signed();
    e.calls = in.Number();
    e.errors = in.Number();
    e.warnings = in.Number();
    e.firstLine = in.Number();
    e.closedAt = in.Number();
    e.usesAfterClose = in.Number();
    if (e.usesAfterClose > 0) {
        e.firstUseAfterClose = in.Number();
        e.firstUseFunction = static_cast<size_t>(in.Number());
        e.firstUseThread = static_cast<uint32_t>(in.Number());
    }
    e.counted = true;
    for (uint64_t n = in.Number(); n > 0; --n) {
        SocketCall c;
        c.shape = static_cast<size_t>(in.Number());
        const uint64_t kind = in.Number();
        c.severity = static_cast<Severity>(kind & 3);
        c.hasCode = (kind & 4) != 0;
        c.afterClose = (kind & 8) != 0;
        c.code = static_cast<int32_t>(in.Signed());
        c.line = e.firstLine + in.Number();
        c.text = in.Text();
        e.callList.push_back(std::move(c));
    }
    e.callsLeftOut = in.Number();
    return e;
}

}  // namespace report
