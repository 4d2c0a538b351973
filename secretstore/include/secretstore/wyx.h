/* Local secret store: protects a small secret into a self-describing blob
 * (the data encrypted under a fresh data key, the data key wrapped under a
 * key of the cryptographic library) and opens such a blob again. The store
 * keeps nothing; the caller keeps the blob. C linkage.
 *
 * Every user first asks for the size (out null), allocates it, then makes
 * the real call with the same inputs and the capacity in *size. */
#ifndef SECRETSTORE_WYX_H
#define SECRETSTORE_WYX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results; the library's own negative codes pass through unchanged. */
enum {
  WYX_OK = 0,
  WYX_ERR_BAG = -1,            /* bag functions; padding wrong after AES decryption */
  WYX_ERR_CAPACITY = -2,       /* output capacity too small */
  WYX_ERR_VERSION = -3,        /* blob version not 1 */
  WYX_ERR_NO_STORAGE_KEY = -4, /* no stored key object (mode 2) */
  WYX_ERR_KEY_ATTRIBUTE = -5,  /* wrapping key without a key type */
  WYX_ERR_KEY_TYPE = -6,       /* wrapping key type not 1, 2 or 12 */
  WYX_ERR_NAME = -7,           /* bag name differs from the blob's */
  WYX_ERR_MODE = -8,           /* mode or key source not supported */
  WYX_ERR_FORMAT = -9,         /* magic not recognised, cipher not 1 or 2 */
  WYX_ERR_BLOB_LENGTH = -10,   /* header lengths do not fit the blob or the cipher */
  WYX_ERR_ARGUMENT = -11,      /* null pointer or length out of range */
  WYX_ERR_AES_LENGTH = -1416   /* AES plaintext not whole 16-byte blocks */
};

/* Protect modes. */
enum {
  WYX_MODE_STORAGE_KEY = 2,   /* wrap under the stored key object */
  WYX_MODE_PARTITION = 4,     /* wrap under the partition key */
  WYX_MODE_PARTITION_DES = 5  /* the same, data always triple-DES */
};

#define WYX_MAGIC 0xA12Bu
#define WYX_MAGIC_REVERSED 0xB21Au
#define WYX_VERSION 1u
#define WYX_KEY_SOURCE_STORAGE 2u
#define WYX_KEY_SOURCE_PARTITION 4u
#define WYX_CIPHER_DES3 1u
#define WYX_CIPHER_AES 2u
#define WYX_MAX_WRAPPED_KEY 256u

/* The blob's eight header words, native byte order. */
#pragma pack(push, 4)
typedef struct WyxBlobHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t nameLength;
  uint32_t wrappedKeyLength;
  uint32_t cipherTextLength;
  uint32_t ivLength;
  uint32_t keySource;
  uint32_t cipher;
} WyxBlobHeader;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(WyxBlobHeader) == 32, "blob header");
static_assert(__builtin_offsetof(WyxBlobHeader, cipherTextLength) == 16, "ciphertext length");
static_assert(__builtin_offsetof(WyxBlobHeader, cipher) == 28, "cipher word");
#endif

int32_t WyxInit(void);
int32_t WyxShutdown(void);
/* out null: *size becomes the size a protect needs. Otherwise *size holds
 * the capacity and becomes the blob's length; unchanged on failure. */
int32_t WyxProtect(const void* name, uint32_t nameLength, int32_t mode, const void* data,
                   int32_t dataLength, void* out, int32_t* size);
/* out null: *size becomes an upper bound of the plaintext length. Otherwise
 * *size holds the capacity and becomes the plaintext length; 0 after any
 * failure. */
int32_t WyxUnprotect(const void* name, uint32_t nameLength, const void* blob,
                     uint32_t blobLength, void* out, uint32_t* size);

/* A bag interface that stores nothing: each returns -1. */
int32_t WyxPut(const void* name, uint32_t nameLength, const void* data, uint32_t dataLength);
int32_t WyxGet(const void* name, uint32_t nameLength, void* out, uint32_t* size);
int32_t WyxDeleteBag(const void* name, uint32_t nameLength);
int32_t WyxDeleteAllBags(void);
int32_t WyxBagCount(uint32_t* count);
int32_t WyxBagList(void* out, uint32_t* size);

#ifdef __cplusplus
}

/* The bag name under which the engine and the monitors protect their
 * secrets; every call passes it with its terminating zero (13 bytes). */
inline constexpr char kWyxBagName[] = "QorUPProtect";
inline constexpr uint32_t kWyxBagNameLength = sizeof kWyxBagName;
#endif

#endif
