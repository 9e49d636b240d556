// The capture file of `wiretap run --capture` read back block by block, and
// (CaptureFileTshark, registered where CMake found tshark) by tshark.
#include "capture_file.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "contract/capture_record.h"

namespace {

class CaptureFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/wiretap-capture-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder_ = name.data();
        path_ = folder_ + "/run.pcapng";
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    std::string folder_, path_;
};

CaptureAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    CaptureAddress address = {};
    address.family = 4;
    address.port = port;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

CaptureAddress V6Loopback(uint16_t port) {
    CaptureAddress address = {};
    address.family = 6;
    address.port = port;
    address.bytes[15] = 1;
    return address;
}

CaptureRecord Record(uint8_t event, uint8_t protocol, uint64_t socket, const char *call, CaptureAddress local,
                     CaptureAddress peer) {
    CaptureRecord record = {};
    record.event = event;
    record.protocol = protocol;
    record.thread = 77;
    record.socket = socket;
    record.timeMicros = 1700000000000000ull;
    record.local = local;
    record.peer = peer;
    snprintf(record.call, sizeof record.call, "%s", call);
    return record;
}

/* A call's data in pieces, as the hook hands them over. */
void AddData(CaptureFile *file, uint32_t pid, CaptureRecord record, const std::string &data) {
    size_t done = 0;
    do {
        size_t n = data.size() - done < kCaptureChunk ? data.size() - done : static_cast<size_t>(kCaptureChunk);
        record.data = reinterpret_cast<const uint8_t *>(data.data()) + done;
        record.size = static_cast<uint32_t>(n);
        done += n;
        record.more = done < data.size();
        ASSERT_TRUE(CaptureFileAdd(file, pid, record));
    } while (done < data.size());
}

std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

uint32_t Le32(const std::string &s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint32_t Be16(const std::string &s, size_t at) {
    return static_cast<uint8_t>(s[at]) << 8 | static_cast<uint8_t>(s[at + 1]);
}
uint32_t Be32(const std::string &s, size_t at) { return Be16(s, at) << 16 | Be16(s, at + 2); }

/* A one's complement sum over the bytes (with the pseudo-header's): 0xFFFF
   when the checksum in them is right. */
uint32_t Sum(const std::string &s, size_t at, size_t size, uint32_t sum) {
    for (size_t i = 0; i < size; i += 2)
        sum += static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << 8 |
               (i + 1 < size ? static_cast<uint8_t>(s[at + i + 1]) : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

struct Packet {
    int family;
    int protocol;
    std::string src, dst;   /* address bytes */
    unsigned srcPort, dstPort;
    uint32_t seq, ack;
    unsigned flags;
    std::string data;
    std::string comment;
};

/* Every block of the file checked (types, both lengths, padding), and its
   packets' headers (lengths, checksums) read. */
std::vector<Packet> ReadCapture(const std::string &path) {
    std::vector<Packet> packets;
    FILE *in = fopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    if (in == nullptr) return packets;
    std::string s;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) s.append(buffer, n);
    fclose(in);
    size_t at = 0;
    int block = 0;
    while (at < s.size()) {
        EXPECT_LE(at + 12, s.size());
        uint32_t type = Le32(s, at), total = Le32(s, at + 4);
        EXPECT_EQ(total % 4, 0u);
        EXPECT_LE(at + total, s.size());
        if (at + total > s.size() || total < 12) return packets;
        EXPECT_EQ(Le32(s, at + total - 4), total) << "block " << block;
        if (block == 0) {
            EXPECT_EQ(type, 0x0A0D0D0Au);
            EXPECT_EQ(Le32(s, at + 8), 0x1A2B3C4Du);
        } else if (block == 1) {
            EXPECT_EQ(type, 1u);
            EXPECT_EQ(Le32(s, at + 8) & 0xFFFF, 101u);  /* LINKTYPE_RAW */
        } else {
            EXPECT_EQ(type, 6u);
            EXPECT_EQ(Le32(s, at + 8), 0u);
            uint32_t captured = Le32(s, at + 20), original = Le32(s, at + 24);
            EXPECT_EQ(captured, original);
            size_t p = at + 28, optionsAt = p + (captured + 3) / 4 * 4;
            Packet packet = {};
            packet.family = (static_cast<uint8_t>(s[p]) >> 4);
            size_t ipSize = packet.family == 4 ? 20 : 40;
            uint32_t pseudo = 0;
            if (packet.family == 4) {
                EXPECT_EQ(Be16(s, p + 2), captured);
                EXPECT_EQ(Sum(s, p, 20, 0), 0xFFFFu) << "IPv4 header checksum";
                packet.protocol = static_cast<uint8_t>(s[p + 9]);
                packet.src = s.substr(p + 12, 4);
                packet.dst = s.substr(p + 16, 4);
                pseudo = Sum(s, p + 12, 8, 0);
            } else {
                EXPECT_EQ(packet.family, 6);
                EXPECT_EQ(Be16(s, p + 4) + 40, captured);
                packet.protocol = static_cast<uint8_t>(s[p + 6]);
                packet.src = s.substr(p + 8, 16);
                packet.dst = s.substr(p + 24, 16);
                pseudo = Sum(s, p + 8, 32, 0);
            }
            EXPECT_LE(captured, 65535u + (packet.family == 6 ? 40u : 0u));
            size_t l4 = p + ipSize, l4Length = captured - ipSize;
            pseudo += packet.protocol + static_cast<uint32_t>(l4Length);
            EXPECT_EQ(Sum(s, l4, l4Length, pseudo), 0xFFFFu) << "transport checksum of packet " << packets.size();
            packet.srcPort = Be16(s, l4);
            packet.dstPort = Be16(s, l4 + 2);
            size_t header = 8;
            if (packet.protocol == 6) {
                packet.seq = Be32(s, l4 + 4);
                packet.ack = Be32(s, l4 + 8);
                packet.flags = static_cast<uint8_t>(s[l4 + 13]);
                header = 20;
            } else {
                EXPECT_EQ(packet.protocol, 17);
                EXPECT_EQ(Be16(s, l4 + 4), l4Length);
            }
            packet.data = s.substr(l4 + header, l4Length - header);
            /* opt_comment, then the end of the options. */
            EXPECT_EQ(Le32(s, optionsAt) & 0xFFFF, 1u);
            size_t commentLength = Le32(s, optionsAt) >> 16;
            packet.comment = s.substr(optionsAt + 4, commentLength);
            EXPECT_EQ(optionsAt + 4 + (commentLength + 3) / 4 * 4 + 4 + 4, at + total);
            packets.push_back(packet);
        }
        at += total;
        ++block;
    }
    EXPECT_GE(block, 2);
    return packets;
}

/* The bytes of one direction of a TCP conversation, their sequence
   numbers checked to follow on from the SYN with neither gap nor overlap. */
std::string Stream(const std::vector<Packet> &packets, unsigned srcPort, unsigned dstPort) {
    std::string stream;
    bool synSeen = false;
    uint32_t next = 0;
    for (const Packet &p : packets) {
        if (p.protocol != 6 || p.srcPort != srcPort || p.dstPort != dstPort) continue;
        if (p.flags & 0x02) {
            EXPECT_FALSE(synSeen);
            synSeen = true;
            next = p.seq + 1;
            continue;
        }
        EXPECT_TRUE(synSeen);
        EXPECT_EQ(p.seq, next) << "at byte " << stream.size();
        stream += p.data;
        next += static_cast<uint32_t>(p.data.size()) + ((p.flags & 0x01) ? 1 : 0);
    }
    return stream;
}

TEST_F(CaptureFileTest, TcpConversationHasHandshakeDataInOrderAndFins) {
    CaptureFile *file = OpenCaptureFile(path_.c_str());
    ASSERT_NE(file, nullptr);
    CaptureAddress local = V4(10, 0, 0, 1, 50000), peer = V4(10, 0, 0, 2, 80);
    ASSERT_TRUE(CaptureFileAdd(file, 4242, Record(kCaptureConnected, kCaptureTcp, 0x1a4, "connect", local, peer)));
    std::string request = Pattern(3000, 1), reply = Pattern(70000, 2);
    AddData(file, 4242, Record(kCaptureSent, kCaptureTcp, 0x1a4, "send", local, peer), request);
    AddData(file, 4242, Record(kCaptureReceived, kCaptureTcp, 0x1a4, "WSARecv", local, peer), reply);
    ASSERT_TRUE(CaptureFileAdd(file, 4242, Record(kCaptureReceived, kCaptureTcp, 0x1a4, "recv", local, peer)));
    ASSERT_TRUE(CaptureFileAdd(file, 4242, Record(kCaptureClosed, kCaptureTcp, 0x1a4, "closesocket", local, peer)));
    CloseCaptureFile(file);

    std::vector<Packet> packets = ReadCapture(path_);
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets[0].flags, 0x02u);
    EXPECT_EQ(packets[1].flags, 0x12u);
    EXPECT_EQ(packets[1].ack, packets[0].seq + 1);
    EXPECT_EQ(packets[2].flags, 0x10u);
    EXPECT_EQ(packets[0].src, std::string("\x0a\x00\x00\x01", 4));
    EXPECT_EQ(packets[0].srcPort, 50000u);
    EXPECT_EQ(Stream(packets, 50000, 80), request);
    EXPECT_EQ(Stream(packets, 80, 50000), reply);
    /* The reply is more than one packet holds; the request was two pieces
       of one call and is one packet. */
    unsigned replyPackets = 0, fins = 0;
    for (const Packet &p : packets) {
        if (p.srcPort == 80 && !p.data.empty()) ++replyPackets;
        if (p.flags & 0x01) ++fins;
    }
    EXPECT_EQ(replyPackets, 2u);
    EXPECT_EQ(fins, 2u);
    EXPECT_EQ(packets[3].comment, "process 4242 thread 77 socket 0x1a4 send");
    EXPECT_EQ(packets.back().flags & 0x10u, 0x10u);
}

TEST_F(CaptureFileTest, BothTracedEndsOfOneConnectionWriteEachByteOnce) {
    CaptureFile *file = OpenCaptureFile(path_.c_str());
    ASSERT_NE(file, nullptr);
    CaptureAddress client = V4(127, 0, 0, 1, 50001), server = V4(127, 0, 0, 1, 7000);
    ASSERT_TRUE(CaptureFileAdd(file, 1, Record(kCaptureConnected, kCaptureTcp, 10, "connect", client, server)));
    ASSERT_TRUE(CaptureFileAdd(file, 1, Record(kCaptureAccepted, kCaptureTcp, 11, "accept", server, client)));
    AddData(file, 1, Record(kCaptureSent, kCaptureTcp, 10, "send", client, server), "hello ");
    AddData(file, 1, Record(kCaptureReceived, kCaptureTcp, 11, "recv", server, client), "hel");
    AddData(file, 1, Record(kCaptureReceived, kCaptureTcp, 11, "recv", server, client), "lo world");
    AddData(file, 1, Record(kCaptureSent, kCaptureTcp, 10, "send", client, server), "world");
    AddData(file, 1, Record(kCaptureSent, kCaptureTcp, 11, "send", server, client), "ok");
    AddData(file, 1, Record(kCaptureReceived, kCaptureTcp, 10, "recv", client, server), "ok");
    ASSERT_TRUE(CaptureFileAdd(file, 1, Record(kCaptureClosed, kCaptureTcp, 10, "closesocket", client, server)));
    ASSERT_TRUE(CaptureFileAdd(file, 1, Record(kCaptureReceived, kCaptureTcp, 11, "recv", server, client)));
    ASSERT_TRUE(CaptureFileAdd(file, 1, Record(kCaptureClosed, kCaptureTcp, 11, "closesocket", server, client)));
    CloseCaptureFile(file);
    std::vector<Packet> packets = ReadCapture(path_);
    EXPECT_EQ(Stream(packets, 50001, 7000), "hello world");
    EXPECT_EQ(Stream(packets, 7000, 50001), "ok");
    unsigned syns = 0, fins = 0;
    for (const Packet &p : packets) {
        syns += (p.flags & 0x02) != 0;
        fins += (p.flags & 0x01) != 0;
    }
    EXPECT_EQ(syns, 2u);    /* SYN and SYN-ACK, once */
    EXPECT_EQ(fins, 2u);
}

TEST_F(CaptureFileTest, UdpDatagramsAreWholeOverIpv6AndIpv4) {
    CaptureFile *file = OpenCaptureFile(path_.c_str());
    ASSERT_NE(file, nullptr);
    std::string big = Pattern(4000, 3);
    AddData(file, 9, Record(kCaptureSent, kCaptureUdp, 5, "sendto", V6Loopback(5353), V6Loopback(9999)), big);
    AddData(file, 9, Record(kCaptureReceived, kCaptureUdp, 5, "recvfrom", V6Loopback(5353), V6Loopback(9999)), "");
    AddData(file, 9, Record(kCaptureSent, kCaptureUdp, 6, "send", V4(127, 0, 0, 1, 1000), V4(127, 0, 0, 1, 53)), "q");
    CloseCaptureFile(file);
    std::vector<Packet> packets = ReadCapture(path_);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].family, 6);
    EXPECT_EQ(packets[0].protocol, 17);
    EXPECT_EQ(packets[0].data, big);
    EXPECT_EQ(packets[0].srcPort, 5353u);
    EXPECT_EQ(packets[1].srcPort, 9999u);
    EXPECT_EQ(packets[1].data, "");
    EXPECT_EQ(packets[2].family, 4);
    EXPECT_EQ(packets[2].data, "q");
}

/* A datagram received with no address given (recvfrom without from): from
   the traced socket that sent to the receiver, written once; with no such
   sender, from one made-up peer of the receiving socket. */
TEST_F(CaptureFileTest, ADatagramFromAnUnknownPeerIsWrittenOnce) {
    struct Case {
        const char *name;
        bool senderTraced;
        CaptureAddress receiverLocal;
    };
    const Case cases[] = {
        {"sender traced, receiver on loopback", true, V4(127, 0, 0, 1, 7000)},
        {"sender traced, receiver on every address", true, V4(0, 0, 0, 0, 7000)},
        {"no sender traced", false, V4(127, 0, 0, 1, 7000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFile *file = OpenCaptureFile(path_.c_str());
        ASSERT_NE(file, nullptr);
        CaptureAddress none = {}, sender = V4(127, 0, 0, 1, 6500);
        for (const char *datagram : {"one", "two"}) {
            if (c.senderTraced)
                AddData(file, 4, Record(kCaptureSent, kCaptureUdp, 30, "sendto", sender, V4(127, 0, 0, 1, 7000)),
                        datagram);
            AddData(file, 4, Record(kCaptureReceived, kCaptureUdp, 31, "recvfrom", c.receiverLocal, none), datagram);
        }
        CloseCaptureFile(file);
        std::vector<Packet> packets = ReadCapture(path_);
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].data, "one");
        EXPECT_EQ(packets[1].data, "two");
        for (const Packet &p : packets) {
            EXPECT_EQ(p.dstPort, 7000u);
            EXPECT_EQ(p.srcPort, packets[0].srcPort) << "one peer for the socket";
            EXPECT_EQ(p.src, c.senderTraced ? std::string("\x7f\x00\x00\x01", 4) : std::string("\xc6\x33\x64\x01", 4));
        }
        if (c.senderTraced) {
            EXPECT_EQ(packets[0].srcPort, 6500u);
        }
    }
}

TEST_F(CaptureFileTest, UnknownAddressesAreMadeUpOnePairPerSocket) {
    CaptureFile *file = OpenCaptureFile(path_.c_str());
    ASSERT_NE(file, nullptr);
    CaptureAddress none = {};
    AddData(file, 3, Record(kCaptureSent, kCaptureTcp, 20, "send", none, none), "a");
    AddData(file, 3, Record(kCaptureSent, kCaptureTcp, 21, "send", none, none), "b");
    AddData(file, 3, Record(kCaptureSent, kCaptureTcp, 20, "send", none, none), "c");
    CloseCaptureFile(file);
    std::vector<Packet> packets = ReadCapture(path_);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets[0].family, 4);
    EXPECT_EQ(packets[0].src, std::string("\xc0\x00\x02\x01", 4));
    unsigned first = packets[0].srcPort;
    std::string second;
    for (const Packet &p : packets)
        if (p.srcPort != first && p.dstPort != first) second += p.data;
    EXPECT_EQ(Stream(packets, first, packets[0].dstPort), "ac");
    EXPECT_EQ(second, "b");
}

TEST_F(CaptureFileTest, AFileThatCannotBeMadeIsNull) {
    EXPECT_EQ(OpenCaptureFile((folder_ + "/no/such/folder/x.pcapng").c_str()), nullptr);
}

/* ---- tshark ---- */

/* tshark's notice when it runs as root, which says nothing of the file. */
const char kRootNotice[] = "Running as user \"root\" and group \"root\". This could be dangerous.\n";

/* What tshark wrote on its standard error, less the root notice. */
std::string Complaints(const std::string &path) {
    std::string text;
    FILE *in = fopen(path.c_str(), "rb");
    if (in == nullptr) return "(no standard error)";
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    fclose(in);
    for (size_t at; (at = text.find(kRootNotice)) != std::string::npos;) text.erase(at, sizeof kRootNotice - 1);
    return text;
}

std::string RunShell(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

std::string Hex(const std::string &bytes) {
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

/* The raw bytes of follow,tcp,raw: the lines of one direction (tshark
   indents the second side's with a tab). */
std::string FollowedHex(const std::string &out, bool second) {
    std::string hex;
    size_t at = out.find("Node 1:");
    at = out.find('\n', at);
    while (at != std::string::npos && at + 1 < out.size()) {
        size_t end = out.find('\n', at + 1);
        std::string line = out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        if (line.empty() || line[0] == '=') break;
        bool indented = line[0] == '\t';
        if (indented != second) continue;
        hex += indented ? line.substr(1) : line;
    }
    return hex;
}

TEST_F(CaptureFileTest, CaptureFileTsharkReadsStreamsDatagramsAndGoodChecksums) {
    const char *tshark = getenv("WIRETAP_TSHARK");
    ASSERT_NE(tshark, nullptr) << "registered only where tshark is found";
    CaptureFile *file = OpenCaptureFile(path_.c_str());
    ASSERT_NE(file, nullptr);
    CaptureAddress local = V6Loopback(50002), peer = V6Loopback(8080);
    std::string request = Pattern(5000, 4), reply = Pattern(70000, 5), datagram = Pattern(3000, 6);
    ASSERT_TRUE(CaptureFileAdd(file, 8, Record(kCaptureConnected, kCaptureTcp, 1, "connect", local, peer)));
    AddData(file, 8, Record(kCaptureSent, kCaptureTcp, 1, "WSASend", local, peer), request);
    AddData(file, 8, Record(kCaptureReceived, kCaptureTcp, 1, "recv", local, peer), reply);
    ASSERT_TRUE(CaptureFileAdd(file, 8, Record(kCaptureShutDown, kCaptureTcp, 1, "shutdown", local, peer)));
    ASSERT_TRUE(CaptureFileAdd(file, 8, Record(kCaptureReceived, kCaptureTcp, 1, "recv", local, peer)));
    ASSERT_TRUE(CaptureFileAdd(file, 8, Record(kCaptureClosed, kCaptureTcp, 1, "closesocket", local, peer)));
    AddData(file, 8, Record(kCaptureSent, kCaptureUdp, 2, "sendto", V4(127, 0, 0, 1, 6000), V4(127, 0, 0, 1, 6001)),
            datagram);
    CloseCaptureFile(file);

    std::string errors = folder_ + "/tshark.err";
    std::string quiet = std::string(tshark) + " -r " + path_ + " 2>>" + errors;
    int status = -1;
    std::string out = RunShell(quiet + " -q -z follow,tcp,raw,0", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(FollowedHex(out, false), Hex(request));
    EXPECT_EQ(FollowedHex(out, true), Hex(reply));
    /* Checksums checked, and every packet with an expert note of warning or
       worse (a bad checksum, a sequence gap, a malformed packet) counted. */
    out = RunShell(quiet +
                  " -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE -o ip.check_checksum:TRUE"
                  " -Y '_ws.expert.severity >= \"Warning\" || _ws.malformed' -T fields -e frame.number",
              &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "") << "packets with warnings: " << out;
    /* The same filter finds the datagram once one byte of it is changed:
       the check above can fail. */
    {
        FILE *in = fopen(path_.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::string bytes;
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
        fclose(in);
        size_t at = bytes.rfind(datagram.substr(0, 64));  /* the last packet's */
        ASSERT_NE(at, std::string::npos);
        bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 0x40);
        std::string bad = folder_ + "/bad.pcapng";
        FILE *outFile = fopen(bad.c_str(), "wb");
        ASSERT_NE(outFile, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), outFile);
        fclose(outFile);
        std::string found = RunShell(std::string(tshark) + " -r " + bad + " 2>/dev/null" +
                                         " -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE"
                                         " -o ip.check_checksum:TRUE -Y '_ws.expert.severity >= \"Warning\" ||"
                                         " _ws.malformed' -T fields -e frame.number -e udp.length",
                                     &status);
        unlink(bad.c_str());
        EXPECT_NE(found.find("\t3008\n"), std::string::npos) << "the changed datagram is not caught: " << found;
    }
    out = RunShell(quiet + " -Y udp -T fields -e udp.length -e data.len -e frame.comment", &status);
    EXPECT_EQ(out, "3008\t3000\tprocess 8 thread 77 socket 0x2 sendto\n");
    out = RunShell(quiet + " -Y 'tcp.flags.fin == 1' -T fields -e ipv6.src -e tcp.srcport", &status);
    EXPECT_EQ(out, "::1\t50002\n::1\t8080\n");
    EXPECT_EQ(Complaints(errors), "");
    unlink(errors.c_str());
}

}  // namespace
