// cimomd's configuration file: "key = value" lines, '#' starts a comment.
// Relative file names are taken from the configuration file's folder.
#pragma once

#include <set>
#include <string>
#include <vector>

struct XCIMOMCONFIG {
  std::string address = "127.0.0.1";  // listen address (IPv4 or IPv6 literal)
  int httpsPort = -1;                 // -1: no HTTPS listener; 0: any free port
  int httpPort = -1;                  // -1: no plain HTTP listener
  std::string certificate;            // PEM certificate chain of the HTTPS listener
  std::string privateKey;             // its PEM private key
  std::string registration;           // provider registration file
  std::vector<std::string> classFiles;  // class declarations (MOF)
  std::string adminRoot;              // default: "/admin" under ZUB_ROOT
  std::string portFile;               // written with the bound ports once listening
  std::string hostName;               // host in returned instance paths; default: address
  std::vector<std::string> namespaces;  // namespaces served; default: root/cimv2
  int maxConnections = 4096;           // open connections (bounded below the descriptor limit too)
  int maxRequestThreads = 256;        // requests served at once (one thread each)
  int idleTimeout = 30;               // seconds a kept-alive connection may stay silent
  int headerTimeout = 10;             // seconds for a request's head (a new connection: with its handshake)
  int bodyTimeout = 60;               // seconds for a request's body, and for writing an answer
  size_t requestLimit = 16u << 20;    // largest request body (after decompression)
  int maxConnectionsPerUser = 64;     // connections one principal holds
  int maxConnectionsPerAddress = 128; // connections from one address that have not logged in
  int handshakeTimeout = 5;           // seconds for a TLS handshake
  size_t minBodyRate = 1024;          // bytes per second a body keeps up after the grace (0: none)
  int bodyRateGrace = 5;              // seconds
  size_t bodyMemoryLimit = 32u << 20; // request bodies (beyond 16 KiB each) being read at once (decoding one takes several times its size)
  size_t headMemoryLimit = 32u << 20; // request heads (beyond 8 KiB each) being read at once
  std::set<std::string> adminUsers;   // who may open admin sessions (principals); none: nobody
  int adminMaxSessions = 64;
  int adminSessionIdle = 600;         // seconds before an unused admin session is closed
  std::string auth;                   // "ldap" or "test-users"
  std::string ldapUri;
  std::string ldapUserDn;             // template with one %s for the (escaped) user name
  std::string ldapCaFile;
  bool ldapStartTls = false;
  int ldapTimeout = 10;
  std::string loginMemory;            // folder of remembered logins, shared by the cluster's nodes; "": none
  std::string testUsers;              // test only: lines "user sha256-hex-of-password"
  std::string staticFile;             // served on GET /static (comparisons)
};

// Reads the file; false with a message naming the line on failure.
bool ReadCimomConfig(const std::string& path, XCIMOMCONFIG& cfg, std::string& error);
