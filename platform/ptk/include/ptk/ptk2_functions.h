/* The library's forwarded calls, listed once.
 *
 * PTK2_FORWARDED(T, W) expands T or W for every function that a client
 * reaches through its own forwarder (`PTK_Name` -> `PTKX_Name`,
 * `SSL_Name` -> `SSLX_Name`):
 *   T(prefix, name, (typed parameters), (argument names))  calls the library
 *       implements;
 *   W(prefix, name, (word parameters), (argument names))  calls the library
 *       accepts and answers with PTKE_NOT_SUPPORTED; their arguments are
 *       passed as machine words, unchanged.
 * The library's own function takes the module handle in front of the
 * parameters given here. */
#ifndef PTK_PTK2_FUNCTIONS_H
#define PTK_PTK2_FUNCTIONS_H

/* Each PTK2_Wn is the parameter list, parentheses included, for a W entry with n parameters:
   PTK_WORD a1 up to PTK_WORD an. The parentheses let the whole list travel as one macro argument
   of W in PTK2_FORWARDED. PTK_WORD and the other types in the table are not declared in this
   header, so they must be visible wherever the table is expanded. Only the expansion needs them,
   not the #include. */
#define PTK2_W1 (PTK_WORD a1)
#define PTK2_W2 (PTK_WORD a1, PTK_WORD a2)
#define PTK2_W3 (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3)
#define PTK2_W4 (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3, PTK_WORD a4)
#define PTK2_W5 (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3, PTK_WORD a4, PTK_WORD a5)
#define PTK2_W6 (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3, PTK_WORD a4, PTK_WORD a5, PTK_WORD a6)
#define PTK2_W7 \
  (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3, PTK_WORD a4, PTK_WORD a5, PTK_WORD a6, PTK_WORD a7)
#define PTK2_W8                                                                            \
  (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3, PTK_WORD a4, PTK_WORD a5, PTK_WORD a6, PTK_WORD a7, \
   PTK_WORD a8)
#define PTK2_W9                                                                            \
  (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3, PTK_WORD a4, PTK_WORD a5, PTK_WORD a6, PTK_WORD a7, \
   PTK_WORD a8, PTK_WORD a9)
/* PTK2_W10 is the longest list. GenerateCertificate, GenerateCertificateFromRequest,
   GenerateCertificateFromNSRequest and KeyExchangePhase2 use it, so a W entry with more parameters
   needs a new PTK2_W11 and PTK2_A11 pair defined alongside these. */
#define PTK2_W10                                                                           \
  (PTK_WORD a1, PTK_WORD a2, PTK_WORD a3, PTK_WORD a4, PTK_WORD a5, PTK_WORD a6, PTK_WORD a7, \
   PTK_WORD a8, PTK_WORD a9, PTK_WORD a10)
/* PTK2_An is the argument list that matches PTK2_Wn: the same names a1 to an in the same order. An
   expansion that declares a function with PTK2_Wn and calls on with PTK2_An therefore passes every
   word through in place. Each W entry in the table uses the same n in both, as in W(PTK, Sign,
   PTK2_W5, PTK2_A5). A smaller n in the A list would drop trailing arguments, and a larger one
   would name parameters that do not exist. */
#define PTK2_A1 (a1)
#define PTK2_A2 (a1, a2)
#define PTK2_A3 (a1, a2, a3)
#define PTK2_A4 (a1, a2, a3, a4)
#define PTK2_A5 (a1, a2, a3, a4, a5)
#define PTK2_A6 (a1, a2, a3, a4, a5, a6)
#define PTK2_A7 (a1, a2, a3, a4, a5, a6, a7)
#define PTK2_A8 (a1, a2, a3, a4, a5, a6, a7, a8)
#define PTK2_A9 (a1, a2, a3, a4, a5, a6, a7, a8, a9)
#define PTK2_A10 (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10)

/* Prepends the module handle to a parameter or argument list. */
#define PTK2_MODULE_PARAMS(...) (PTK_MODULE module, __VA_ARGS__)
/* When a T or W definition writes PTK2_MODULE_PARAMS followed by its parameter argument, that
   argument has already been expanded to its parenthesised list, so the list's own parentheses
   become the macro call. For example, PTK2_W2 gives (PTK_MODULE module, PTK_WORD a1, PTK_WORD a2),
   and PTK2_MODULE_ARGS with PTK2_A2 gives (module, a1, a2). The name module must match the
   parameter name in PTK2_MODULE_PARAMS. Every list in the table has at least one entry, which both
   macros rely on: an empty list would leave a comma before the closing parenthesis. */
#define PTK2_MODULE_ARGS(...) (module, __VA_ARGS__)

/* PTK2_FORWARDED is an X-macro: a consumer defines T and W and expands the table, so everything
   built from it follows this one list. A T entry's typed list, with the module handle put in
   front, must match the library's PTKX_ definition exactly. For example, DataEncryptInit yields
   (PTK_MODULE module, PTK_HANDLE context, const PTK_ALGORITHM* algorithm, PTK_HANDLE key), the
   signature PTKX_DataEncryptInit is defined with. Each T argument list repeats its parameter names
   in order. All 21 T entries carry the PTK prefix; every SSL entry is W. */
#define PTK2_FORWARDED(T, W)                                                                   \
  /* SSL support */                                                                           \
  W(SSL, PKCS1_PublicEncrypt, PTK2_W3, PTK2_A3)                                                \
  W(SSL, PKCS1_PrivateDecrypt, PTK2_W4, PTK2_A4)                                               \
  W(SSL, GetHandshakeHashes, PTK2_W5, PTK2_A5)                                                 \
  W(SSL, GenerateSessionID, PTK2_W3, PTK2_A3)                                                  \
  W(SSL, GenerateServerNonce, PTK2_W3, PTK2_A3)                                                \
  W(SSL, GenerateClientNonce, PTK2_W3, PTK2_A3)                                                \
  W(SSL, DestroySSLKeys, PTK2_W1, PTK2_A1)                                                     \
  W(SSL, ComputeKeys, PTK2_W3, PTK2_A3)                                                        \
  W(SSL, CalcMAC, PTK2_W7, PTK2_A7)                                                            \
  /* certificates */                                                                          \
  W(PTK, LoadPFXCertificateWithPassword, PTK2_W8, PTK2_A8)                                     \
  W(PTK, LoadPFXPrivateKeyWithPassword, PTK2_W6, PTK2_A6)                                      \
  W(PTK, GetLocalCertificate, PTK2_W5, PTK2_A5)                                                \
  W(PTK, GetCertificate, PTK2_W5, PTK2_A5)                                                     \
  W(PTK, LoadUnverifiedCertificate, PTK2_W7, PTK2_A7)                                          \
  W(PTK, LoadSelfSignedCertificate, PTK2_W7, PTK2_A7)                                          \
  W(PTK, LoadCertificate, PTK2_W8, PTK2_A8)                                                    \
  W(PTK, GenerateCertificateFromNSRequest, PTK2_W10, PTK2_A10)                                 \
  W(PTK, GenerateCertificateFromRequest, PTK2_W10, PTK2_A10)                                   \
  W(PTK, GenerateCertificate, PTK2_W10, PTK2_A10)                                              \
  /* keys */                                                                                  \
  W(PTK, LoadBinderySessionKey, PTK2_W3, PTK2_A3)                                              \
  W(PTK, UnwrapSessionKey, PTK2_W4, PTK2_A4)                                                   \
  T(PTK, UnwrapKey,                                                                            \
    (PTK_HANDLE context, PTK_HANDLE unwrappingKey, const uint8_t* wrapped, uint32_t length,    \
     PTK_HANDLE* key),                                                                         \
    (context, unwrappingKey, wrapped, length, key))                                            \
  W(PTK, UnwrapKeyWithInfo, PTK2_W6, PTK2_A6)                                                  \
  T(PTK, WrapKey,                                                                              \
    (PTK_HANDLE context, const PTK_ALGORITHM* algorithm, uint32_t reserved,                   \
     const void* reservedData, PTK_HANDLE wrappingKey, PTK_HANDLE key, uint8_t* out,          \
     uint32_t* length),                                                                        \
    (context, algorithm, reserved, reservedData, wrappingKey, key, out, length))               \
  W(PTK, KeyExchangePhase2, PTK2_W10, PTK2_A10)                                                \
  W(PTK, KeyExchangePhase1, PTK2_W6, PTK2_A6)                                                  \
  W(PTK, GenerateKeyExchangeParameters, PTK2_W9, PTK2_A9)                                      \
  W(PTK, GenerateKeyPair, PTK2_W8, PTK2_A8)                                                    \
  T(PTK, GenerateKey,                                                                          \
    (PTK_HANDLE context, const PTK_ALGORITHM* algorithm, PTK_ATTRIBUTE* attributes,            \
     uint32_t count, uint32_t* keyBits, PTK_HANDLE* key, uint32_t policy),                     \
    (context, algorithm, attributes, count, keyBits, key, policy))                             \
  W(PTK, ExtractKey, PTK2_W4, PTK2_A4)                                                         \
  W(PTK, InjectKey, PTK2_W4, PTK2_A4)                                                          \
  /* password-based operations */                                                             \
  W(PTK, pbeVerify, PTK2_W7, PTK2_A7)                                                          \
  W(PTK, pbeSign, PTK2_W7, PTK2_A7)                                                            \
  W(PTK, pbeUnshroudPrivateKey, PTK2_W8, PTK2_A8)                                              \
  W(PTK, pbeShroudPrivateKey, PTK2_W6, PTK2_A6)                                                \
  W(PTK, pbeDecrypt, PTK2_W7, PTK2_A7)                                                         \
  W(PTK, pbeEncrypt, PTK2_W7, PTK2_A7)                                                         \
  /* packet signing */                                                                        \
  W(PTK, PacketReSign, PTK2_W6, PTK2_A6)                                                       \
  W(PTK, PacketReplySign, PTK2_W6, PTK2_A6)                                                    \
  W(PTK, PacketSign, PTK2_W6, PTK2_A6)                                                         \
  W(PTK, PacketSignInit, PTK2_W3, PTK2_A3)                                                     \
  /* verification */                                                                          \
  W(PTK, VerifyRecoverRestart, PTK2_W2, PTK2_A2)                                               \
  W(PTK, VerifyRecover, PTK2_W5, PTK2_A5)                                                      \
  W(PTK, VerifyRecoverInit, PTK2_W3, PTK2_A3)                                                  \
  W(PTK, VerifyRestart, PTK2_W2, PTK2_A2)                                                      \
  W(PTK, VerifyFinal, PTK2_W3, PTK2_A3)                                                        \
  W(PTK, VerifyUpdate, PTK2_W3, PTK2_A3)                                                       \
  W(PTK, Verify, PTK2_W5, PTK2_A5)                                                             \
  W(PTK, VerifyInit, PTK2_W3, PTK2_A3)                                                         \
  /* signing */                                                                               \
  W(PTK, SignRecoverRestart, PTK2_W2, PTK2_A2)                                                 \
  W(PTK, SignRecover, PTK2_W5, PTK2_A5)                                                        \
  W(PTK, SignRecoverInit, PTK2_W3, PTK2_A3)                                                    \
  W(PTK, SignRestart, PTK2_W2, PTK2_A2)                                                        \
  W(PTK, SignFinal, PTK2_W3, PTK2_A3)                                                          \
  W(PTK, SignUpdate, PTK2_W3, PTK2_A3)                                                         \
  W(PTK, Sign, PTK2_W5, PTK2_A5)                                                               \
  W(PTK, SignInit, PTK2_W3, PTK2_A3)                                                           \
  /* digests */                                                                               \
  W(PTK, DigestRestart, PTK2_W1, PTK2_A1)                                                      \
  W(PTK, DigestFinal, PTK2_W3, PTK2_A3)                                                        \
  W(PTK, DigestUpdate, PTK2_W3, PTK2_A3)                                                       \
  W(PTK, Digest, PTK2_W5, PTK2_A5)                                                             \
  W(PTK, DigestInit, PTK2_W2, PTK2_A2)                                                         \
  /* obfuscation */                                                                           \
  W(PTK, DeObfuscate, PTK2_W6, PTK2_A6)                                                        \
  W(PTK, Obfuscate, PTK2_W6, PTK2_A6)                                                          \
  /* decryption */                                                                            \
  T(PTK, DecryptUpdate,                                                                        \
    (PTK_HANDLE context, const uint8_t* in, uint32_t inLength, uint8_t* out,                   \
     uint32_t* outLength),                                                                     \
    (context, in, inLength, out, outLength))                                                   \
  W(PTK, DecryptRestart, PTK2_W2, PTK2_A2)                                                     \
  T(PTK, DecryptFinal, (PTK_HANDLE context, uint8_t* out, uint32_t* outLength),                \
    (context, out, outLength))                                                                 \
  T(PTK, Decrypt,                                                                              \
    (PTK_HANDLE context, const uint8_t* in, uint32_t inLength, uint8_t* out,                   \
     uint32_t* outLength),                                                                     \
    (context, in, inLength, out, outLength))                                                   \
  T(PTK, DataDecryptInit, (PTK_HANDLE context, const PTK_ALGORITHM* algorithm, PTK_HANDLE key), \
    (context, algorithm, key))                                                                 \
  /* encryption */                                                                            \
  T(PTK, EncryptUpdate,                                                                        \
    (PTK_HANDLE context, const uint8_t* in, uint32_t inLength, uint8_t* out,                   \
     uint32_t* outLength),                                                                     \
    (context, in, inLength, out, outLength))                                                   \
  W(PTK, EncryptRestart, PTK2_W2, PTK2_A2)                                                     \
  T(PTK, EncryptFinal, (PTK_HANDLE context, uint8_t* out, uint32_t* outLength),                \
    (context, out, outLength))                                                                 \
  T(PTK, Encrypt,                                                                              \
    (PTK_HANDLE context, const uint8_t* in, uint32_t inLength, uint8_t* out,                   \
     uint32_t* outLength),                                                                     \
    (context, in, inLength, out, outLength))                                                   \
  T(PTK, DataEncryptInit, (PTK_HANDLE context, const PTK_ALGORITHM* algorithm, PTK_HANDLE key), \
    (context, algorithm, key))                                                                 \
  /* algorithms, attributes and objects */                                                    \
  W(PTK, GetMoreAlgorithmInfo, PTK2_W4, PTK2_A4)                                               \
  W(PTK, GetAlgorithmList, PTK2_W2, PTK2_A2)                                                   \
  T(PTK, GetAlgorithmInfo, (const uint8_t* identifier, PTK_ALGORITHM_INFO* info),              \
    (identifier, info))                                                                        \
  W(PTK, SetAttributeValue, PTK2_W4, PTK2_A4)                                                  \
  W(PTK, SetNewIV, PTK2_W3, PTK2_A3)                                                           \
  T(PTK, GetAttributeValue,                                                                    \
    (PTK_HANDLE context, PTK_HANDLE object, PTK_ATTRIBUTE* attributes, uint32_t count),        \
    (context, object, attributes, count))                                                      \
  T(PTK, FindObjectsInit, (PTK_HANDLE context, const PTK_ATTRIBUTE* attributes, uint32_t count), \
    (context, attributes, count))                                                              \
  T(PTK, FindObjects, (PTK_HANDLE context, PTK_HANDLE* objects, uint32_t* count),              \
    (context, objects, count))                                                                 \
  T(PTK, DestroyObject, (PTK_HANDLE context, PTK_HANDLE object), (context, object))            \
  T(PTK, DestroyContext, (PTK_HANDLE context), (context))                                      \
  T(PTK, CreateContext, (uint32_t flags, PTK_HANDLE* context), (flags, context))               \
  /* random data, policy and information */                                                   \
  T(PTK, GetRandom, (PTK_HANDLE context, uint8_t* buffer, uint32_t length),                    \
    (context, buffer, length))                                                                 \
  W(PTK, GetPolicyInfo, PTK2_W7, PTK2_A7)                                                      \
  T(PTK, GetPartitionKey,                                                                      \
    (PTK_HANDLE context, uint32_t flags, uint8_t* fingerprint, uint32_t* length,               \
     PTK_HANDLE* key),                                                                         \
    (context, flags, fingerprint, length, key))                                                \
  W(PTK, GetKMStrength, PTK2_W1, PTK2_A1)                                                      \
  T(PTK, GetInfo, (uint32_t infoType, void* buffer, uint32_t* length),                         \
    (infoType, buffer, length))                                                                \
  W(PTK, SetGlobalInfo, PTK2_W3, PTK2_A3)

#endif
