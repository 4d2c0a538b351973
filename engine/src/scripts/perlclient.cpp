// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// The CIM client of a running script and its credential callback.
#include <string.h>
#include <strings.h>

#include <exception>
#include <string>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubtrace.h"
#include "zubcim/perl.h"
#include "zubeng/errors.h"
#include "zubeng/guid.h"
#include "zubeng/perlapi.h"
#include "settings/enginesettings.h"
#include "zubeng/status.h"

// Keeps its own copies of the script's key and its one-time auth key, and whether the client's URL
// starts with https:, as ZUBENG_GetPerlClient found it.
CPerlClientAuthCB::CPerlClientAuthCB(const _XZUBGUID* key, const _XZUBGUID* authKey, bool https)
    : m_xKey(*key), m_xAuthKey(*authKey), m_bHttps(https) {}

CPerlClientAuthCB::~CPerlClientAuthCB() {
  // Both keys go through ZUBENG_ClearGuid before the callback's memory is freed, as GetPerlClient
  // does with its own local copy of the auth key.
  ZUBENG_ClearGuid(&m_xKey);
  ZUBENG_ClearGuid(&m_xAuthKey);
}

// Returns true with name and password filled only when both keys are valid, the URL was https: and
// the status lookup succeeds. The first argument is ignored, and any exception becomes false, so
// none reaches the client library.
bool CPerlClientAuthCB::getCredentials(const CimXml::String&, CimXml::String& name, CimXml::String& password,
                                       const CimXml::String& details) {
  try {
    // A key already cleared or never valid ends the lookup here, before the status is asked.
    if (!ZUBLIB_IsGuidValid(&m_xKey) || !ZUBLIB_IsGuidValid(&m_xAuthKey)) return false;
    // The script's password goes only where a verified certificate vouches
    // for the server.
    if (!m_bHttps) {
      ZUBLIB_Log(LOG_ERR, "PerlHandler(290.r862): Not sending a script's credentials over plain HTTP (%s)",
                 details.c_str());
      return false;
    }
    std::string user, secret;
    uint32_t rc = g_cxStatus.GetScriptCredentials(&m_xKey, &m_xAuthKey, user, secret);
    if (rc == ERR_SUCCESS) {
      name = user;
      password = secret;
    }
    // The local secret is wiped whether or not the lookup succeeded; the copy in password belongs
    // to the caller. On an empty secret the size is 0 and nothing is written.
    explicit_bzero(&secret[0], secret.size());
    return rc == ERR_SUCCESS;
  } catch (...) {
    return false;
  }
}

// Reads KEY and KEY2 as text from the script's hash, turns them into keys and looks up the
// client's URL and namespace by the first key. It then builds a client whose callback hands out
// the credentials later. *client is set only on success.
uint32_t ZUBENG_GetPerlClient(PerlInterpreter* perl, HV* in, ZubCim::ClientRef* client) {
  if (!ZUB_CHECK("PerlHandler(205.r862):", perl && in && client)) return ERR_INVALID_PARAMETER;
  try {
    CimXml::String keyText, authText;
    if (!ZUB_CHECK("PerlHandler(212.r862):", ZubCim::Perl::HV_GetText(perl, in, "KEY", &keyText)) ||
        !ZUB_CHECK("PerlHandler(213.r862):", ZubCim::Perl::HV_GetText(perl, in, "KEY2", &authText)))
      return ERR_INVALID_PARAMETER;
    _XZUBGUID key{}, authKey{};
    ZUBENG_StringToGuid(&key, keyText.c_str(), keyText.size());
    ZUBENG_StringToGuid(&authKey, authText.c_str(), authText.size());
    // The auth key's text is wiped as soon as it is parsed; from here on it lives only as a key,
    // and later only in the callback.
    explicit_bzero(&authText[0], authText.size());
    if (!ZUB_CHECK("PerlHandler(222.r862):", ZUBLIB_IsGuidValid(&key) && ZUBLIB_IsGuidValid(&authKey)))
      return ERR_INVALID_PARAMETER;
    std::string url, nameSpace;
    uint32_t rc = g_cxStatus.GetScriptUrlAndNS(&key, url, nameSpace);
    if (!ZUB_CHECK("PerlHandler(230.r862):", rc == ERR_SUCCESS)) return rc;
    const bool https = strncasecmp(url.c_str(), "https:", 6) == 0;
    CimXml::ClientAuthCBIFCRef callback(new CPerlClientAuthCB(&key, &authKey, https));
    // The callback has its own copy by now, so the local one is cleared at once.
    ZUBENG_ClearGuid(&authKey);
    ZubCim::ClientRef made(ZubCim::Client::Create(url, nameSpace, callback, ZubEng::GetSetting("cimCaFile")));
    if (!made) return ERR_CIM_CLIENT;
    *client = made;
    return ERR_SUCCESS;
  } catch (ZubCim::Perl::CPerlCroak&) {
    throw;
  } catch (CimXml::Exception& e) {
    ZUBLIB_Log(LOG_ERR, "PerlHandler(265.r862): Caught an exception: %s", ZubCim::DescribeException(e).c_str());
    return ERR_CIM_CLIENT;
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "PerlHandler(270.r862): Caught a std::exception: %s", e.what());
    return ZUBENG_TranslateStdException(e, "PerlHandler(270.r862):");
  } catch (...) {
    ZUBLIB_Log(LOG_INFO, "PerlHandler(275.r862): Generic exception in ZUBENG_GetPerlClient");
    return ERR_UNKNOWN;
  }
}
