/* The packed form of a socket's entry, a few tens of bytes: what the
   summary keeps of a socket that takes no more calls when every socket is
   to be shown.  Numbers are LEB128 (signed ones zigzagged), texts have
   their length before them; a call's line is kept as its distance from
   the socket's first line. */
#ifndef WIRETAP_REPORT_SOCKET_PACKING_H
#define WIRETAP_REPORT_SOCKET_PACKING_H

#include <stddef.h>

#include <string>

#include "socket_entry.h"

namespace report {

/* Appends the packed entry to out. */
void PackSocket(const SocketEntry &socket, std::string *out);

/* The entry packed at offset at of packed, counted.  Its file and label
   are not packed: they are its owner's, for the caller to fill in. */
SocketEntry UnpackSocket(const std::string &packed, size_t at);

}  // namespace report

#endif
