/* Directory operations over DSML v2: read one entry, search one level, modify
 * one entry and ask for effective privileges. Each operation builds one batch
 * request, hands it to the transport and parses the batch response. The only
 * transport, CPipeDsmlConnection, runs the directory gateway program once per
 * request. A connection object serves one request at a time; each thread
 * makes its own. */
#ifndef DSML_DSMLCONNECTION_H
#define DSML_DSMLCONNECTION_H

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "dsml/dsmlentry.h"
#include "dsml/dsmlstring.h"

// The gateway program, under the installation root.
#define DSML_GATEWAY_PROGRAM "/opt/tarvex/zub/sbin/dsmlv2.py"
// The directory's effective-privileges extended operation.
#define DSML_EFFECTIVE_PRIVILEGES_OID "1.3.6.1.4.1.32473.7.3.1"
// The attribute name that asks for the rights on all attributes.
#define DSML_ALL_ATTRIBUTES_RIGHTS "[All Attributes Rights]"

class CDsmlConnectionInterface {
 public:
  enum OPERATION : int { OPERATION_READ = 0, OPERATION_MODIFY = 1, OPERATION_SEARCH = 2, OPERATION_EXTENDED = 3 };

  // Transport, in slot order after the two destructor slots.
  virtual ~CDsmlConnectionInterface() {}
  virtual bool OpenProvider(OPERATION op) = 0;
  virtual bool CloseProvider() = 0;
  virtual int SeekDsml(int offset) = 0;
  virtual bool IsEODsml() = 0;
  virtual bool IsErrorDsml() = 0;
  virtual unsigned long ReadDsml(char* buffer, unsigned long size) = 0;
  virtual unsigned long WriteDsml(const char* data, unsigned long length) = 0;

  // The entry named by `dn` with all its attributes. The entry is delivered
  // even when the directory's result is a failure.
  bool Read(const CDsmlString& dn, CDsmlEntry* entry);
  // The entries directly below `base` whose objectClass equals
  // `objectClass`, appended to `entries`.
  bool Search(const CDsmlString& base, const CDsmlString& objectClass, std::vector<CDsmlEntry>* entries);
  // Applies the modifications in order to one entry.
  bool Modify(const CDsmlString& dn, const CDsmlModification* modifications, unsigned long count);
  bool Modify(const CDsmlString& dn, const CDsmlModification& modification);
  // The rights of `trustee` on `attribute` of `entry` (0 before the request).
  bool GetEffectivePrivileges(const CDsmlString& entry, const CDsmlString& trustee,
                              const CDsmlString& attribute, int* privileges);

 private:
  // Sends one request document and collects the whole response.
  bool Exchange(OPERATION op, const std::string& request, std::string* response);
};

class CPipeDsmlConnection : public CDsmlConnectionInterface {
 public:
  CPipeDsmlConnection();
  ~CPipeDsmlConnection() override;
  CPipeDsmlConnection(const CPipeDsmlConnection&) = delete;
  CPipeDsmlConnection& operator=(const CPipeDsmlConnection&) = delete;

  // Creates the request's temporary file "<root>/tmp/.zubd_dsml_t<op>-XXXXXX"
  // (private, close-on-exec) and keeps it open.
  bool OpenProvider(OPERATION op) override;
  // Closes and removes the temporary file, then closes the pipe and waits for
  // the gateway to end, at most until its deadline. False when the gateway
  // had to be killed (its answer does not count).
  bool CloseProvider() override;
  int SeekDsml(int offset) override;
  bool IsEODsml() override;
  // Also true once the gateway passed its deadline and was killed.
  bool IsErrorDsml() override;
  // Up to `size` bytes as they come; 0 at the end, on an error, or when the
  // gateway passed its deadline (it is killed then, see below).
  unsigned long ReadDsml(char* buffer, unsigned long size) override;
  // Writes the request into the temporary file in one write, then starts the
  // gateway reading it; `length`, or 0 on a short write or when the gateway
  // cannot be started.
  unsigned long WriteDsml(const char* data, unsigned long length) override;

  // A gateway run ends by its own time-out (the "timeout" of its
  // configuration beside it, default 30 s) plus this grace, or it is killed
  // with whatever it started.
  static const long kGatewayGraceMs = 2000;

  // The last request could not be put into its temporary file (a full or
  // missing temporary folder): it failed on this node, the directory was
  // never asked.
  bool RequestNotWritten() const { return m_bNotWritten; }

 private:
  // Kills the gateway's process group, logs it and marks the stream failed.
  void KillGateway();

  char m_szTempPath[4097];
  int m_nTempFd;
  int m_nPipeFd;  // the gateway's standard output, -1 when none
  bool m_bEof;
  bool m_bError;
  bool m_bKilled;
  bool m_bNotWritten;
  pid_t m_nGatewayPid;
  long m_nDeadlineMs;  // monotonic
  long m_nAllowedMs;   // the gateway's time-out plus the grace
};

#endif
