/* libptk2: the cryptographic library that the crypto services shim forwards
 * to. A process attaches once (PTKX_Hello) with its module handle and the
 * shim's library lock, then calls the PTKX_/SSLX_ functions with that module
 * handle in front. The caller holds the library lock when it calls; the
 * library releases it at the end of every forwarded call, except when it
 * answers PTKE_NOT_ATTACHED, which leaves the lock with the caller.
 *
 * Keys live inside the library as objects with attributes; only wrapped
 * forms leave it. The machine ("partition") key is read from a 0600 file
 * under the installation root, made from the CSPRNG on first use; every node
 * and monitor of one cluster holds a copy of the same file. */
#ifndef PTK_PTK2_H
#define PTK_PTK2_H

#include <pthread.h>
#include <stdint.h>

#include "ptk/ptk2_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t PTK_MODULE; /* module handle of an attached process */
typedef uint64_t PTK_HANDLE; /* context or object handle; 0 is none */
typedef uintptr_t PTK_WORD;  /* argument of a call the library does not offer */

/* Results. */
enum {
  PTK_OK = 0,
  PTKE_NOT_SUPPORTED = -1400,    /* call or operation not offered */
  PTKE_NO_MEMORY = -1401,
  PTKE_BAD_HANDLE = -1402,       /* unknown context or object */
  PTKE_BAD_ALGORITHM = -1403,    /* identifier unknown or unfit for the call */
  PTKE_BAD_TEMPLATE = -1404,     /* attribute unknown, value out of range */
  PTKE_BUFFER_TOO_SMALL = -1405, /* the length word holds the size needed */
  PTKE_BAD_KEY = -1406,          /* key of the wrong type, size or usage */
  PTKE_OPERATION = -1407,        /* no operation of that kind under way */
  PTKE_WRAPPED_KEY = -1408,      /* wrapped key malformed or not made under this key */
  PTKE_DATA_INVALID = -1409,     /* decrypted padding wrong */
  PTKE_KEY_STORE = -1410,        /* partition key file unusable */
  PTKE_RANDOM = -1411,           /* the random generator failed */
  PTKE_CRYPTO = -1412,           /* the cipher implementation failed */
  PTKE_DATA_LENGTH = -1416,      /* input not a whole number of blocks */
  PTKE_ARGUMENT = -1422,         /* null pointer or argument out of range */
  PTKE_ALREADY_ATTACHED = -1495, /* another module is attached */
  PTKE_NOT_ATTACHED = -1496      /* no module attached, or not this one */
};

/* Attribute types and values. */
enum {
  PTK_ATTR_CLASS = 10,     /* object class, PTK_CLASS_* */
  PTK_ATTR_SENSITIVE = 12, /* 1: the key leaves the library only wrapped */
  PTK_ATTR_KEY_BITS = 20,  /* key length in bits */
  PTK_ATTR_KEY_TYPE = 21,  /* PTK_KEYTYPE_* */
  PTK_ATTR_USAGE = 22      /* PTK_USAGE_* bits */
};
enum {
  PTK_CLASS_SECRET_KEY = 4,   /* data key: the default of generated keys */
  PTK_CLASS_STORAGE_KEY = 6,  /* a key that wraps other keys */
  PTK_CLASS_PARTITION_KEY = 7 /* the machine key */
};
enum {
  PTK_KEYTYPE_DES = 1,  /* single DES: wrapping under it is not offered */
  PTK_KEYTYPE_DES3 = 2, /* triple-DES, 168 bits */
  PTK_KEYTYPE_AES = 12  /* AES, 128, 192 or 256 bits */
};
enum {
  PTK_USAGE_WRAP = 0x00000100,
  PTK_USAGE_UNWRAP = 0x00001000,
  PTK_USAGE_ENCRYPT = 0x00010000,
  PTK_USAGE_DECRYPT = 0x00100000
};
enum { PTK_PARAM_IV = (int32_t)0x80000004 };

#pragma pack(push, 4)
/* One entry of an attribute template. */
typedef struct PTK_ATTRIBUTE {
  uint32_t type;
  uint32_t reserved1;
  uint32_t hasValue; /* 1: value set or matched; filled in when reading */
  uint32_t value;
  uint32_t valueInfo;
  uint32_t reserved2;
} PTK_ATTRIBUTE;

/* An algorithm: the DER encoding of its object identifier and parameters. */
typedef struct PTK_ALGORITHM {
  const uint8_t* identifier;
  const void* parameters; /* PTK_PARAMETERS, read only when length > 0 */
  uint32_t parametersLength;
  uint32_t reserved;
} PTK_ALGORITHM;

typedef struct PTK_PARAMETER {
  uint32_t type; /* PTK_PARAM_IV */
  uint32_t reserved1;
  uint32_t length;
  uint32_t reserved2;
  const uint8_t* value;
} PTK_PARAMETER;

/* A parameter list with one parameter; longer lists carry more entries
 * after the first, and their length is 8 + 24 x count. */
typedef struct PTK_PARAMETERS {
  uint64_t count;
  PTK_PARAMETER parameter;
} PTK_PARAMETERS;

/* What PTKX_GetAlgorithmInfo tells about an algorithm. */
typedef struct PTK_ALGORITHM_INFO {
  uint32_t keyType;    /* PTK_KEYTYPE_* of its keys */
  uint32_t keyBitsMin;
  uint32_t keyBitsMax;
  uint32_t blockSize;  /* bytes */
  uint32_t ivLength;   /* bytes */
  uint32_t padded;     /* 1 when the library pads */
  uint32_t reserved[2];
} PTK_ALGORITHM_INFO;

/* PTKX_GetInfo with type PTK_INFO_LIBRARY. The counters cover the life of
 * the process. */
typedef struct PTK_INFO {
  uint32_t version;
  uint32_t attached;
  uint32_t objects;
  uint32_t contexts;
  uint64_t calls;            /* forwarded calls accepted */
  uint32_t maxInside;        /* most calls seen inside the library at once */
  uint32_t lockErrors;       /* failed releases of the caller's lock */
} PTK_INFO;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(PTK_ATTRIBUTE) == 24, "attribute entry");
static_assert(sizeof(PTK_ALGORITHM) == 24, "algorithm descriptor");
static_assert(sizeof(PTK_PARAMETERS) == 32, "parameter list");
static_assert(__builtin_offsetof(PTK_ATTRIBUTE, hasValue) == 8, "has-value flag");
static_assert(__builtin_offsetof(PTK_ATTRIBUTE, value) == 12, "value");
static_assert(__builtin_offsetof(PTK_ALGORITHM, parametersLength) == 16, "parameter length");
static_assert(__builtin_offsetof(PTK_PARAMETERS, parameter.length) == 16, "value length");
static_assert(__builtin_offsetof(PTK_PARAMETERS, parameter.value) == 24, "value pointer");
static_assert(sizeof(PTK_ALGORITHM_INFO) == 32, "algorithm information");
static_assert(sizeof(PTK_INFO) == 32, "library information");
#endif

enum { PTK_INFO_LIBRARY = 0 };

/* Algorithm identifiers (DER: tag, length, contents). */
/* AES-128 in CBC mode, no padding: key generation, encryption. */
#define PTK_OID_AES128_CBC \
  { 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02 }
/* The library's own identifiers live under one private arc. */
#define PTK_OID_ARC_                                                                    \
  0x69, 0x82, 0x8B, 0x9C, 0xE4, 0x9F, 0xD1, 0xEB, 0xDA, 0x9D, 0xFD, 0xBD, 0x8C, 0xDE, \
      0x9B, 0xC2, 0xFD, 0x96, 0xBF, 0x19
/* Triple-DES key generation (168 bits). */
#define PTK_OID_DES3_KEYGEN { 0x06, 0x15, PTK_OID_ARC_, 0x01 }
/* Triple-DES in CBC mode with padding: encryption, and wrapping under a
 * triple-DES key (8-byte IV). */
#define PTK_OID_DES3_CBC_PAD { 0x06, 0x15, PTK_OID_ARC_, 0x02 }
/* Wrapping under a single-DES key (8-byte IV); not offered. */
#define PTK_OID_WRAP_DES { 0x06, 0x15, PTK_OID_ARC_, 0x03 }
/* Wrapping under an AES key (16-byte IV), authenticated. */
#define PTK_OID_WRAP_AES { 0x06, 0x15, PTK_OID_ARC_, 0x04 }

/* Bytes the fingerprint of the partition key takes. */
#define PTK_FINGERPRINT_LENGTH 32
/* The partition key file, under the installation root. */
#define PTK_PARTITION_KEY_PATH "/etc/opt/tarvex/ptk2/partition.key"
/* Bytes of the partition key (an AES-256 key). */
#define PTK_PARTITION_KEY_LENGTH 32

/* Attaches the process. `lock` is the caller's library lock (an
 * error-checking mutex); the library releases it at the end of every
 * forwarded call. `flags` is kept and not interpreted. */
int32_t PTKX_Hello(PTK_MODULE module, pthread_mutex_t* lock, uint32_t flags);
/* Detaches: destroys every object and context (key bytes wiped). Neither
 * call touches the lock. */
int32_t PTKX_Goodbye(PTK_MODULE module);

#define PTK2_DECLARE_(prefix, name, params, args) \
  int32_t prefix##X_##name PTK2_MODULE_PARAMS params;
PTK2_FORWARDED(PTK2_DECLARE_, PTK2_DECLARE_)
#undef PTK2_DECLARE_

#ifdef __cplusplus
}
#endif

#endif
