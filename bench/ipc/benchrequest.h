// The request of the IPC benchmark: a control-file request (message 6) as
// the control-file shim sends it, and the reply the benchmark's handler
// gives, about the size of a cluster's data with three peers.
#pragma once

#include <cstddef>
#include <string>

namespace ipcbench {

const char kParam[] = "Manage";
const char kData[] =
    "<zubRequest><zubManage><getResourceStatus name=\"pool1\"/></zubManage></zubRequest>";
const size_t kReplyLength = 1400;  // with its terminator

// kReplyLength - 1 characters.
inline std::string Reply() {
  const std::string tail = "</resource></zubReply>\n";
  std::string reply = "<zubReply><result value=\"0\"/><resource name=\"pool1\">";
  reply.resize(kReplyLength - 1 - tail.size(), 's');
  return reply + tail;
}

// Bytes of the request and response data on the wire.
const size_t kRequestSize = 8 + sizeof kParam + sizeof kData;
const size_t kResponseSize = 4 + kReplyLength;

}  // namespace ipcbench
