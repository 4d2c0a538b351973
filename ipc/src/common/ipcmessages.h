// The nine IPC messages. Each holds its request and response, turns them into
// the bytes of the per-request segment and back (Serialize), names its
// handler and the library that exports it, and calls it. The client and the
// server create them by id (CIpcBase::Factory) and drive them through the
// operations below.
#pragma once

#include <stdint.h>

#include "dynfuncs.h"
#include "zub/zubipcmsg.h"
#include "zub/zubrecords.h"

class CIpcBase {
 public:
  enum ESERIALIZE_OP {
    REQUEST_TO_BUFFER = 0,   // client: marshal the held request
    BUFFER_TO_REQUEST = 1,   // server: unmarshal the request
    TAKE_REQUEST = 2,        // client: take the caller's request record
    RESPONSE_TO_BUFFER = 3,  // server: marshal the held response
    BUFFER_TO_RESPONSE = 4,  // client: unmarshal the response
    RESPONSE_TO_CALLER = 5,  // client: copy the response into the caller's record
  };

  virtual ~CIpcBase();
  // Calls the bound handler with the request; its status.
  virtual uint32_t operator()(void* handler) = 0;
  virtual uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) = 0;
  virtual uint64_t GetRequestSize() const = 0;
  virtual uint64_t GetResponseSize() const = 0;
  virtual const char* GetFunctionName() const = 0;
  // NULL means "libzubeng.so".
  virtual const char* GetLibraryName() const;

  // A new message of the id's class; NULL for an unknown id or no memory.
  static CIpcBase* Factory(EZUBIPCMSG id);

 protected:
  // Runs one operation, turning what it throws into a status code.
  template <class F>
  static uint32_t Guarded(F&& body);
  // The buffer tests of messages that carry records (0, 1, 2, 6, 7).
  static bool RecordBufferOk(ESERIALIZE_OP op, const char* buffer, unsigned long length);
  // The buffer tests of messages without response data (3, 4, 5, 8): their
  // response operations succeed only for (NULL, 0). Sets *done when nothing
  // more is to do.
  static uint32_t TextBufferCheck(ESERIALIZE_OP op, const char* buffer, unsigned long length,
                                  bool* done);
};

class CGetConnections : public CIpcBase {
 public:
  CGetConnections();
  ~CGetConnections() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override { return sizeof(_XZUBPEERCONNECTIONS); }
  uint64_t GetResponseSize() const override;
  const char* GetFunctionName() const override { return "ZUBSDK_GetConnections"; }

  // Releases dst's connections, then copies src's, each placed in front.
  uint32_t CopyPeerConnectionsStruct(_XZUBPEERCONNECTIONS* dst, const _XZUBPEERCONNECTIONS* src);

 private:
  _XZUBPEERCONNECTIONS m_xConnections;
  CDynamicFunctions m_xDyn;
};

class CGetClusterData : public CIpcBase {
 public:
  ~CGetClusterData() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override { return sizeof(_XZUBCLUSTERDATA); }
  uint64_t GetResponseSize() const override;
  const char* GetFunctionName() const override { return "ZUBSDK_GetClusterData"; }

 private:
  void Release();
  _XZUBCLUSTERDATA* m_pData = nullptr;
  CDynamicFunctions m_xDyn;
};

class CGetResourceData : public CIpcBase {
 public:
  ~CGetResourceData() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override { return sizeof(_XZUBRESOURCEDATA); }
  uint64_t GetResponseSize() const override;
  const char* GetFunctionName() const override { return "ZUBSDK_GetResourceData"; }

 private:
  void Release();
  _XZUBRESOURCEDATA* m_pList = nullptr;
  CDynamicFunctions m_xDyn;
};

// Messages 3, 4, 5 and 8 carry texts and numbers and have no response data.
class CTextMessage : public CIpcBase {
 public:
  uint64_t GetResponseSize() const override { return 0; }

 protected:
  char* CopyText(const char* text);  // ZUBSDK_Alloc copy; NULL stays NULL
  void FreeText(char*& text);
  CDynamicFunctions m_xDyn;
};

class CResourceControl : public CTextMessage {
 public:
  ~CResourceControl() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override;
  const char* GetFunctionName() const override { return "ZUBSDK_ResourceControl"; }

 private:
  void Free();
  uint64_t m_qwTag = 0;
  char* m_pszResource = nullptr;
  uint32_t m_dwOnline = 0;
  char* m_pszNode = nullptr;
};

class CReceiveHealthTable : public CTextMessage {
 public:
  ~CReceiveHealthTable() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override;
  const char* GetFunctionName() const override { return "ZUBSDK_RecvHealthTable"; }

 private:
  uint64_t m_qwTag = 0;
  char* m_pszTable = nullptr;
};

class CUpdateClusterHealth : public CTextMessage {
 public:
  ~CUpdateClusterHealth() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override;
  const char* GetFunctionName() const override { return "ZUBSDK_UpdateClusterHealth"; }
  // Releases both names and sets them to NULL.
  void Free();

 private:
  uint64_t m_qwTag = 0;
  char* m_pszCluster = nullptr;
  char* m_pszMonitor = nullptr;
  uint32_t m_dwHealth = 0;
};

class CPostMigrateCleanup : public CTextMessage {
 public:
  ~CPostMigrateCleanup() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override;
  const char* GetFunctionName() const override { return "ZUBSDK_SchedulePostMigrateCleanup"; }

 private:
  uint64_t m_qwTag = 0;
  char* m_pszResource = nullptr;
  uint32_t m_dwType = 0;
};

class CVfsRequest : public CIpcBase {
 public:
  CVfsRequest();
  ~CVfsRequest() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override;
  uint64_t GetResponseSize() const override;
  const char* GetFunctionName() const override { return "ZUBVFS_ServiceIpc"; }
  const char* GetLibraryName() const override { return "libzubvfs.so"; }

 private:
  uint32_t ResponseLength() const;
  XVFSREQUEST m_xRequest;
  XVFSRESPONSE m_xResponse;
};

class CGetUserPrivileges : public CIpcBase {
 public:
  CGetUserPrivileges();
  ~CGetUserPrivileges() override;
  uint32_t operator()(void* handler) override;
  uint32_t Serialize(ESERIALIZE_OP op, char* buffer, unsigned long length) override;
  uint64_t GetRequestSize() const override { return sizeof m_szUserDN; }
  uint64_t GetResponseSize() const override { return sizeof m_dwPrivileges; }
  const char* GetFunctionName() const override { return "ZUBSDK_GetUserPrivileges"; }

 private:
  char m_szUserDN[ZUB_DN_SIZE];
  uint32_t m_dwPrivileges = 0;
};

// Handler signatures, as the engine and the control-file library export them.
extern "C" {
typedef uint32_t (*ZUBIPC_GetConnectionsFn)(_XZUBPEERCONNECTIONS*);
typedef uint32_t (*ZUBIPC_GetClusterDataFn)(_XZUBCLUSTERDATA*);
typedef uint32_t (*ZUBIPC_GetResourceDataFn)(_XZUBRESOURCEDATA*);
typedef uint32_t (*ZUBIPC_ResourceControlFn)(const char* resource, int online, const char* node);
typedef uint32_t (*ZUBIPC_RecvHealthTableFn)(const char* table);
typedef uint32_t (*ZUBIPC_UpdateClusterHealthFn)(const char* cluster, const char* monitor,
                                                 unsigned health);
typedef uint32_t (*ZUBIPC_ServiceIpcFn)(XVFSREQUEST*, XVFSRESPONSE*);
typedef uint32_t (*ZUBIPC_GetUserPrivilegesFn)(const char* userDN, uint32_t* privileges);
typedef uint32_t (*ZUBIPC_PostMigrateCleanupFn)(const char* resource, uint32_t type);
}

#include <cxxabi.h>

#include <new>

#include "zub/zuberror.h"

template <class F>
uint32_t CIpcBase::Guarded(F&& body) {
  try {
    return body();
  } catch (_EZUBERROR eErr) {
    return eErr;
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  } catch (...) {
    // The unwind of a cancelled thread has no type and must go on.
    if (!abi::__cxa_current_exception_type()) throw;
    return ERR_UNKNOWN;
  }
}
