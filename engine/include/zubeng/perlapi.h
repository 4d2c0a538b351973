// The script API: what a running script reaches through the Tarvex_ZUB
// module. The script passes a hash that names an operation ("OP") and a hash
// for the results; the CIM operations use a client built from the script's
// stored settings, whose credentials are handed out only against the run's
// one-time key ("KEY" and "KEY2", the --key and --key2 arguments).
#pragma once

#include <cstdint>

#include "zub/zubrecords.h"
#include "zubcim/client.h"

typedef struct interpreter PerlInterpreter;
typedef struct hv HV;

extern "C" {
// 8 enumerate instances, 9 instance names, 10 associators, 16 invoke a
// method, 17 a log line ("MESSAGE" at syslog priority "LOGLEVEL"); 1012 for
// any other operation, 1006 for a null argument, 1020 for a failed CIM
// operation (its "ERRNO" and "MESSAGE" in the output hash).
uint32_t ZUBENG_PerlAPI(PerlInterpreter* perl, HV* in, HV* out);
uint32_t ZUBSDK_PerlAPI(PerlInterpreter* perl, HV* in, HV* out);
}

// A client of the script's CIM server, from "KEY" and "KEY2": 0 with *client
// set, 1006 for absent or invalid keys, 1003 for a script the status engine
// does not hold, 1020 when no client could be made.
uint32_t ZUBENG_GetPerlClient(PerlInterpreter* perl, HV* in, ZubCim::ClientRef* client);

// Credentials of a script's client: the script's stored user and password,
// only while the run's one-time key is current, and only over HTTPS.
class CPerlClientAuthCB : public CimXml::ClientAuthCBIFC {
 public:
  CPerlClientAuthCB(const _XZUBGUID* key, const _XZUBGUID* authKey, bool https);
  ~CPerlClientAuthCB() override;
  bool getCredentials(const CimXml::String& realmHint, CimXml::String& name, CimXml::String& password,
                      const CimXml::String& details) override;

 private:
  _XZUBGUID m_xKey;
  _XZUBGUID m_xAuthKey;
  bool m_bHttps;
};
