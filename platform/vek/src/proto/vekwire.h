// The line protocol between the simulator and its clients (the SDK library,
// the control-file handlers, vekctl and the node commands).
//
// A message is one line of tab-separated fields; tab, line feed, carriage
// return and backslash inside a field are written as \t, \n, \r and \\.
// A request is one line whose first field is the command. A reply is the
// line "CODE<TAB>fields..." followed by any data lines and a line holding a
// single ".". A registration turns its connection into an event stream: the
// reply line is followed by event lines ("EPOCH ..." and "RESOURCE ...") for
// as long as the connection stays open.
#pragma once

#include <string>
#include <vector>

namespace vekwire {

using Fields = std::vector<std::string>;

std::string Escape(const std::string& field);
std::string JoinLine(const Fields& fields);  // with the final line feed
Fields SplitLine(const std::string& line);   // line without its line feed

// The socket through which a node (given by its installation root) reaches
// its cluster's simulator.
std::string NodeSocketPath(const std::string& root);
// The same for the root of this process (ZUB_ROOT).
std::string LocalNodeSocketPath();

// Connects to a Unix stream socket; -1 with errno set on failure (a path
// that does not fit a socket address gives ENAMETOOLONG).
int ConnectUnix(const std::string& path);
// Binds and listens; -1 with errno on failure.
int ListenUnix(const std::string& path);

// A blocking line reader/writer over a connected socket.
class CLineConn {
 public:
  explicit CLineConn(int fd = -1) : fd_(fd) {}
  ~CLineConn();
  CLineConn(const CLineConn&) = delete;
  CLineConn& operator=(const CLineConn&) = delete;

  int fd() const { return fd_; }
  bool Open(const std::string& path);  // ConnectUnix; false with errno
  void Close();
  // Writes all of `line` (MSG_NOSIGNAL).
  bool Send(const std::string& line);
  // Reads one line without its line feed; false at end of stream, on an
  // error, or when `timeoutMs` (>= 0) passes first (errno ETIMEDOUT).
  bool ReadLine(std::string* line, int timeoutMs);

 private:
  int fd_;
  std::string buffer_;
};

struct Reply {
  int code = 0;
  Fields head;               // fields after the code
  std::vector<Fields> data;  // the data lines
};

// Sends one request over a new connection and reads the whole reply.
// Returns 0, or an errno value (ENOENT/ECONNREFUSED: nobody listens,
// ETIMEDOUT, EPROTO: a malformed reply).
int Transact(const std::string& socketPath, const Fields& request, Reply* reply,
             int timeoutMs = 30000);

// Text of a _VEK_RETURN code, for messages and reply documents.
const char* ReturnText(int code);

// Strict decimal parsing (whole string, in range); false otherwise.
bool ParseInt(const std::string& text, long long min, long long max, long long* value);

// The folder of the running program ("" when it cannot be told): the
// simulator and vekctl find the node commands and libraries beside it.
std::string OwnFolder();

}  // namespace vekwire
