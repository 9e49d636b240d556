/* The capture file (see capture_file.h). */
#include "capture_file.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

enum : uint32_t {
    kSectionHeaderBlock = 0x0A0D0D0Au,
    kInterfaceBlock = 1,
    kEnhancedPacketBlock = 6,
    kLinkTypeRaw = 101,
    kTcpFin = 0x01,
    kTcpSyn = 0x02,
    kTcpPsh = 0x08,
    kTcpAck = 0x10,
};

/* An address as the file shows it: made up where not known. */
struct Endpoint {
    uint8_t family;     /* 4 or 6 */
    uint16_t port;
    uint8_t bytes[16];
};

bool operator<(const Endpoint &a, const Endpoint &b) {
    return std::make_tuple(a.family, a.port, std::string(reinterpret_cast<const char *>(a.bytes), 16)) <
           std::make_tuple(b.family, b.port, std::string(reinterpret_cast<const char *>(b.bytes), 16));
}
bool operator==(const Endpoint &a, const Endpoint &b) { return !(a < b) && !(b < a); }

/* What one traced socket saw of a conversation's two directions. */
struct SourceCount {
    uint32_t pid;
    uint64_t socket;
    uint64_t count[2];
};

struct Conversation {
    uint8_t protocol;
    Endpoint side[2];       /* side[0] opened it (TCP) */
    bool opened;
    bool fin[2];
    uint32_t seq[2];        /* the next sequence number of each side */
    uint64_t emitted[2];    /* bytes (TCP) or datagrams (UDP) written from each side */
    std::vector<SourceCount> sources;
};

/* A call's data while its pieces come in. */
struct Pending {
    bool open;
    uint8_t event;
    uint32_t thread;
    uint64_t timeMicros;
    char call[kCaptureCallMax + 1];
    Endpoint local, peer;
    std::vector<uint8_t> bytes;
};

struct SocketState {
    unsigned number;        /* for made-up addresses */
    int conversation;       /* a TCP socket's, once known; -1: none */
    unsigned side;          /* its side of that conversation */
    Pending pending;
};

typedef std::pair<uint32_t, uint64_t> SocketKey;

}  // namespace

struct CaptureFile {
    FILE *out;
    bool failed;
    unsigned long long packets;
    uint16_t ipId;
    unsigned sockets;
    std::vector<Conversation> conversations;
    std::map<std::tuple<uint8_t, Endpoint, Endpoint>, int> byPair;
    std::map<SocketKey, SocketState> bySocket;
    /* The UDP conversation that last carried a datagram to the endpoint. */
    std::map<Endpoint, int> udpTo;
};

namespace {

void Put16Be(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void Put32Be(uint8_t *at, uint32_t value) {
    Put16Be(at, value >> 16);
    Put16Be(at + 2, value);
}

void Append32(std::vector<uint8_t> *block, uint32_t value) {
    for (int i = 0; i < 4; ++i) block->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Append16(std::vector<uint8_t> *block, uint32_t value) {
    block->push_back(static_cast<uint8_t>(value));
    block->push_back(static_cast<uint8_t>(value >> 8));
}

void AppendPadded(std::vector<uint8_t> *block, const void *data, size_t size) {
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    block->insert(block->end(), bytes, bytes + size);
    while (block->size() % 4 != 0) block->push_back(0);
}

void AppendOption(std::vector<uint8_t> *block, uint16_t code, const std::string &text) {
    Append16(block, code);
    Append16(block, static_cast<uint32_t>(text.size()));
    AppendPadded(block, text.data(), text.size());
}

/* The block's type and total length around its body, into the file. */
void WriteBlock(CaptureFile *file, uint32_t type, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> block;
    uint32_t total = static_cast<uint32_t>(body.size() + 12);
    Append32(&block, type);
    Append32(&block, total);
    block.insert(block.end(), body.begin(), body.end());
    Append32(&block, total);
    if (fwrite(block.data(), 1, block.size(), file->out) != block.size()) file->failed = true;
}

uint32_t SumWords(const uint8_t *data, size_t size, uint32_t sum) {
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i]) << 8 | data[i + 1];
    if (size % 2 != 0) sum += static_cast<uint32_t>(data[size - 1]) << 8;
    return sum;
}

uint16_t FoldSum(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

size_t IpHeaderSize(uint8_t family) { return family == 4 ? 20 : 40; }
size_t TransportHeaderSize(uint8_t protocol) { return protocol == kCaptureTcp ? 20 : 8; }

/* The data one packet carries at most: 65535 bytes of IP (IPv4's total
   length, IPv6's payload length). */
size_t MaxPayload(uint8_t family, uint8_t protocol) {
    return 65535 - (family == 4 ? 20 : 0) - TransportHeaderSize(protocol);
}

struct PacketFacts {
    uint32_t pid;
    uint32_t thread;
    uint64_t socket;
    uint64_t timeMicros;
    const char *call;
};

/* One IP packet of protocol from src to dst with its checksums. */
void WritePacket(CaptureFile *file, const PacketFacts &facts, uint8_t protocol, const Endpoint &src,
                 const Endpoint &dst, uint8_t flags, uint32_t seq, uint32_t ack, const uint8_t *data, size_t size) {
    size_t ipSize = IpHeaderSize(src.family), l4Size = TransportHeaderSize(protocol);
    std::vector<uint8_t> packet(ipSize + l4Size + size, 0);
    uint8_t *ip = packet.data(), *l4 = ip + ipSize;
    size_t l4Length = l4Size + size;
    if (src.family == 4) {
        ip[0] = 0x45;
        Put16Be(ip + 2, static_cast<uint32_t>(packet.size()));
        Put16Be(ip + 4, file->ipId++);
        ip[6] = 0x40;   /* don't fragment */
        ip[8] = 64;
        ip[9] = protocol;
        memcpy(ip + 12, src.bytes, 4);
        memcpy(ip + 16, dst.bytes, 4);
        Put16Be(ip + 10, FoldSum(SumWords(ip, 20, 0)));
    } else {
        ip[0] = 0x60;
        Put16Be(ip + 4, static_cast<uint32_t>(l4Length));
        ip[6] = protocol;
        ip[7] = 64;
        memcpy(ip + 8, src.bytes, 16);
        memcpy(ip + 24, dst.bytes, 16);
    }
    Put16Be(l4, src.port);
    Put16Be(l4 + 2, dst.port);
    if (protocol == kCaptureTcp) {
        Put32Be(l4 + 4, seq);
        Put32Be(l4 + 8, (flags & kTcpAck) != 0 ? ack : 0);
        l4[12] = 5 << 4;
        l4[13] = flags;
        Put16Be(l4 + 14, 65535);
    } else {
        Put16Be(l4 + 4, static_cast<uint32_t>(l4Length));
    }
    if (size != 0) memcpy(l4 + l4Size, data, size);
    /* The pseudo-header: both addresses, the protocol and the length. */
    size_t addressSize = src.family == 4 ? 4 : 16;
    uint32_t sum = SumWords(src.bytes, addressSize, 0);
    sum = SumWords(dst.bytes, addressSize, sum);
    sum += protocol;
    sum += static_cast<uint32_t>(l4Length & 0xFFFF) + static_cast<uint32_t>(l4Length >> 16);
    uint16_t check = FoldSum(SumWords(l4, l4Length, sum));
    if (protocol == kCaptureUdp && check == 0) check = 0xFFFF;
    Put16Be(l4 + (protocol == kCaptureTcp ? 16 : 6), check);

    char comment[160];
    snprintf(comment, sizeof comment, "process %lu thread %lu socket 0x%llx %s", static_cast<unsigned long>(facts.pid),
             static_cast<unsigned long>(facts.thread), static_cast<unsigned long long>(facts.socket), facts.call);
    std::vector<uint8_t> body;
    Append32(&body, 0);     /* the interface */
    Append32(&body, static_cast<uint32_t>(facts.timeMicros >> 32));
    Append32(&body, static_cast<uint32_t>(facts.timeMicros));
    Append32(&body, static_cast<uint32_t>(packet.size()));
    Append32(&body, static_cast<uint32_t>(packet.size()));
    AppendPadded(&body, packet.data(), packet.size());
    AppendOption(&body, 1, comment);    /* opt_comment */
    Append32(&body, 0);                 /* opt_endofopt */
    WriteBlock(file, kEnhancedPacketBlock, body);
    ++file->packets;
}

/* A made-up address of the family for the socket's end (local or peer):
   TEST-NET-1 and TEST-NET-2, or 2001:db8::1 and ::2, a port per socket. */
Endpoint MadeUp(uint8_t family, bool local, unsigned number) {
    Endpoint e = {};
    e.family = family;
    if (family == 4) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(local ? 192 : 198), static_cast<uint8_t>(local ? 0 : 51),
                                  static_cast<uint8_t>(local ? 2 : 100), 1};
        memcpy(e.bytes, bytes, 4);
    } else {
        e.bytes[0] = 0x20;
        e.bytes[1] = 0x01;
        e.bytes[2] = 0x0d;
        e.bytes[3] = 0xb8;
        e.bytes[15] = local ? 1 : 2;
    }
    e.port = static_cast<uint16_t>(local ? 20000 + number % 20000 : 40000 + number % 20000);
    return e;
}

Endpoint Known(const CaptureAddress &address) {
    Endpoint e = {};
    e.family = address.family;
    e.port = address.port;
    memcpy(e.bytes, address.bytes, 16);
    return e;
}

/* The socket's two ends as the file shows them: both of one family, made
   up where not known (or where the families differ: the local one). */
void Ends(const CaptureRecord &record, unsigned number, Endpoint *local, Endpoint *peer) {
    bool localKnown = record.local.family != 0, peerKnown = record.peer.family != 0;
    uint8_t family = peerKnown ? record.peer.family : localKnown ? record.local.family : 4;
    *local = localKnown && record.local.family == family ? Known(record.local) : MadeUp(family, true, number);
    *peer = peerKnown ? Known(record.peer) : MadeUp(family, false, number);
    if (local->port == 0) local->port = MadeUp(family, true, number).port;
}

/* The conversation of the two ends: one of either order that has not
   ended, or a new one opened by opener. */
int ConversationOf(CaptureFile *file, uint8_t protocol, const Endpoint &a, const Endpoint &b, const Endpoint &opener) {
    auto key = a < b ? std::make_tuple(protocol, a, b) : std::make_tuple(protocol, b, a);
    auto found = file->byPair.find(key);
    if (found != file->byPair.end()) {
        const Conversation &c = file->conversations[found->second];
        if (protocol == kCaptureUdp || !(c.fin[0] && c.fin[1])) return found->second;
    }
    Conversation c = {};
    c.protocol = protocol;
    c.side[0] = opener;
    c.side[1] = opener == a ? b : a;
    int n = static_cast<int>(file->conversations.size());
    /* Each side's first sequence number, apart for each conversation. */
    c.seq[0] = 0x10000000u + static_cast<uint32_t>(n) * 0x01000000u;
    c.seq[1] = 0x80000000u + static_cast<uint32_t>(n) * 0x01000000u;
    file->conversations.push_back(c);
    file->byPair[key] = n;
    return n;
}

SourceCount *SourceOf(Conversation *c, uint32_t pid, uint64_t socket) {
    for (SourceCount &source : c->sources)
        if (source.pid == pid && source.socket == socket) return &source;
    c->sources.push_back({pid, socket, {0, 0}});
    return &c->sources.back();
}

void OpenTcp(CaptureFile *file, Conversation *c, const PacketFacts &facts) {
    if (c->opened) return;
    c->opened = true;
    WritePacket(file, facts, kCaptureTcp, c->side[0], c->side[1], kTcpSyn, c->seq[0], 0, nullptr, 0);
    WritePacket(file, facts, kCaptureTcp, c->side[1], c->side[0], kTcpSyn | kTcpAck, c->seq[1], c->seq[0] + 1,
                nullptr, 0);
    ++c->seq[0];
    ++c->seq[1];
    WritePacket(file, facts, kCaptureTcp, c->side[0], c->side[1], kTcpAck, c->seq[0], c->seq[1], nullptr, 0);
}

void FinTcp(CaptureFile *file, Conversation *c, unsigned from, const PacketFacts &facts) {
    if (c->fin[from]) return;
    c->fin[from] = true;
    WritePacket(file, facts, kCaptureTcp, c->side[from], c->side[1 - from], kTcpFin | kTcpAck, c->seq[from],
                c->seq[1 - from], nullptr, 0);
    ++c->seq[from];
    WritePacket(file, facts, kCaptureTcp, c->side[1 - from], c->side[from], kTcpAck, c->seq[1 - from], c->seq[from],
                nullptr, 0);
}

/* Data of one direction of the conversation, as the socket saw it: only
   what no other traced socket of the conversation wrote already. */
void DataTcp(CaptureFile *file, Conversation *c, unsigned from, SourceCount *source, const uint8_t *data, size_t size,
             const PacketFacts &facts) {
    source->count[from] += size;
    if (source->count[from] <= c->emitted[from] || c->fin[from]) return;
    uint64_t fresh = source->count[from] - c->emitted[from];
    if (fresh > size) fresh = size;
    c->emitted[from] = source->count[from];
    data += size - fresh;
    size_t max = MaxPayload(c->side[0].family, kCaptureTcp);
    for (size_t done = 0; done < fresh;) {
        size_t n = fresh - done < max ? static_cast<size_t>(fresh - done) : max;
        WritePacket(file, facts, kCaptureTcp, c->side[from], c->side[1 - from], kTcpPsh | kTcpAck, c->seq[from],
                    c->seq[1 - from], data + done, n);
        c->seq[from] += static_cast<uint32_t>(n);
        done += n;
    }
}

/* The call's data gathered in pending, into packets; partly: only the
   packets that are full (TCP), the rest kept for the call's next piece. */
void FlushPending(CaptureFile *file, uint32_t pid, uint64_t socket, uint8_t protocol, SocketState *state,
                  bool partly = false) {
    Pending &p = state->pending;
    if (!p.open) return;
    size_t size = p.bytes.size();
    if (partly) size -= size % MaxPayload(p.local.family, kCaptureTcp);
    else p.open = false;
    PacketFacts facts = {pid, p.thread, socket, p.timeMicros, p.call};
    bool sent = p.event == kCaptureSent;
    const Endpoint &src = sent ? p.local : p.peer, &dst = sent ? p.peer : p.local;
    int n = state->conversation >= 0 ? state->conversation : ConversationOf(file, protocol, src, dst, src);
    Conversation *c = &file->conversations[n];
    unsigned from = c->side[0] == src ? 0 : 1;
    SourceCount *source = SourceOf(c, pid, socket);
    if (protocol == kCaptureTcp) {
        DataTcp(file, c, from, source, p.bytes.data(), size, facts);
        p.bytes.erase(p.bytes.begin(), p.bytes.begin() + size);
        return;
    } else {
        file->udpTo[dst] = n;
        /* A datagram is written once, by whichever traced end saw it first. */
        if (++source->count[from] > c->emitted[from]) {
            c->emitted[from] = source->count[from];
            size_t size = p.bytes.size() < MaxPayload(src.family, kCaptureUdp) ? p.bytes.size()
                                                                                : MaxPayload(src.family, kCaptureUdp);
            WritePacket(file, facts, kCaptureUdp, src, dst, 0, 0, 0, p.bytes.data(), size);
        }
    }
    p.bytes.clear();
}

/* The sender of a datagram received from a peer not known (a recvfrom
   given no address): the other end of the conversation that last carried a
   datagram to local (to its port, where local's address is unspecified:
   local then becomes the address it was sent to); false when no traced
   socket sent to it. */
bool LastSenderTo(const CaptureFile *file, Endpoint *local, Endpoint *peer) {
    auto found = file->udpTo.find(*local);
    bool unspecified = true;
    for (unsigned i = 0; i < (local->family == 4 ? 4u : 16u); ++i) unspecified = unspecified && local->bytes[i] == 0;
    if (found == file->udpTo.end() && unspecified) {
        for (found = file->udpTo.begin(); found != file->udpTo.end(); ++found)
            if (found->first.family == local->family && found->first.port == local->port) break;
    }
    if (found == file->udpTo.end()) return false;
    const Conversation &c = file->conversations[found->second];
    *local = found->first;
    *peer = c.side[0] == found->first ? c.side[1] : c.side[0];
    return true;
}

}  // namespace

CaptureFile *OpenCaptureFile(const char *path) {
    FILE *out = fopen(path, "wb");
    if (out == nullptr) return nullptr;
    CaptureFile *file = new CaptureFile();
    file->out = out;
    std::vector<uint8_t> section;
    Append32(&section, 0x1A2B3C4Du);    /* byte order */
    Append16(&section, 1);
    Append16(&section, 0);
    Append32(&section, 0xFFFFFFFFu);    /* the section's length: not given */
    Append32(&section, 0xFFFFFFFFu);
    AppendOption(&section, 4, "wiretap run --capture");     /* shb_userappl */
    Append32(&section, 0);
    WriteBlock(file, kSectionHeaderBlock, section);
    std::vector<uint8_t> interface;
    Append16(&interface, kLinkTypeRaw);
    Append16(&interface, 0);
    Append32(&interface, 0);            /* no snapshot length */
    AppendOption(&interface, 2, "wiretap");     /* if_name */
    Append32(&interface, 0);
    WriteBlock(file, kInterfaceBlock, interface);
    if (fflush(out) != 0 || file->failed) {
        fclose(out);
        delete file;
        return nullptr;
    }
    return file;
}

bool CaptureFileAdd(CaptureFile *file, uint32_t pid, const CaptureRecord &record) {
    SocketKey key(pid, record.socket);
    auto found = file->bySocket.find(key);
    bool ending = record.event == kCaptureClosed || record.event == kCaptureShutDown;
    /* The end of a socket that never carried anything, or of a datagram
       socket (a close names no protocol: the socket is gone by then). */
    if (ending && (found == file->bySocket.end() || found->second.conversation < 0)) {
        if (found != file->bySocket.end() && record.event == kCaptureClosed) {
            FlushPending(file, pid, record.socket, kCaptureUdp, &found->second);
            file->bySocket.erase(found);
        }
        if (fflush(file->out) != 0) file->failed = true;
        return !file->failed;
    }
    if (found == file->bySocket.end()) {
        SocketState fresh = {};
        fresh.number = ++file->sockets;
        fresh.conversation = -1;
        found = file->bySocket.emplace(key, fresh).first;
    }
    SocketState *state = &found->second;
    Endpoint local, peer;
    Ends(record, state->number, &local, &peer);
    /* A datagram from a peer not known comes from the traced socket that
       sent one to this end (else from the socket's made-up peer): both
       ends traced, it is written once. */
    if (record.protocol == kCaptureUdp && record.event == kCaptureReceived && record.peer.family == 0 &&
        record.local.family != 0)
        LastSenderTo(file, &local, &peer);
    PacketFacts facts = {pid, record.thread, record.socket, record.timeMicros, record.call};
    bool data = record.event == kCaptureSent || record.event == kCaptureReceived;
    Pending &p = state->pending;
    if (p.open && (!data || p.event != record.event || p.thread != record.thread)) FlushPending(file, pid, record.socket, record.protocol, state);
    Conversation *c = nullptr;
    unsigned mine = 0;
    if (record.protocol == kCaptureTcp) {
        if (state->conversation < 0) {
            state->conversation = ConversationOf(file, kCaptureTcp, local, peer,
                                                 record.event == kCaptureAccepted ? peer : local);
            state->side = file->conversations[state->conversation].side[0] == local ? 0 : 1;
        }
        c = &file->conversations[state->conversation];
        mine = state->side;
        local = c->side[mine];
        peer = c->side[1 - mine];
        OpenTcp(file, c, facts);
    }
    switch (record.event) {
    case kCaptureSent:
    case kCaptureReceived:
        if (c != nullptr && record.event == kCaptureReceived && record.size == 0 && !record.more) {
            FinTcp(file, c, 1 - mine, facts);
            break;
        }
        if (!p.open) {
            p.open = true;
            p.event = record.event;
            p.thread = record.thread;
            p.timeMicros = record.timeMicros;
            memcpy(p.call, record.call, sizeof p.call);
            p.local = local;
            p.peer = peer;
        }
        p.bytes.insert(p.bytes.end(), record.data, record.data + record.size);
        if (!record.more)
            FlushPending(file, pid, record.socket, record.protocol, state);
        else if (c != nullptr && p.bytes.size() >= MaxPayload(local.family, kCaptureTcp))
            FlushPending(file, pid, record.socket, record.protocol, state, true);
        else if (p.bytes.size() > 65535)
            p.bytes.resize(65535);  /* a datagram has no more */
        break;
    case kCaptureClosed:
    case kCaptureShutDown:
        if (c != nullptr) FinTcp(file, c, mine, facts);
        if (record.event == kCaptureClosed) file->bySocket.erase(key);
        break;
    default:
        break;
    }
    if (fflush(file->out) != 0) file->failed = true;
    return !file->failed;
}

unsigned long long CaptureFilePackets(const CaptureFile *file) { return file->packets; }

void CloseCaptureFile(CaptureFile *file) {
    if (file == nullptr) return;
    for (auto &entry : file->bySocket) {
        SocketState &state = entry.second;
        if (!state.pending.open) continue;
        uint8_t protocol = state.conversation >= 0 ? kCaptureTcp : kCaptureUdp;
        FlushPending(file, entry.first.first, entry.first.second, protocol, &state);
    }
    fclose(file->out);
    delete file;
}
