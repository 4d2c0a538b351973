/* The gateway's exchange with the system's LDAP client library, for the
 * benchmark's comparison of ways to link it: simple bind, one base search,
 * the entry's name on standard output.
 *
 *   ldapprobe URI BINDDN PASSWORD-FILE DN */
#define LDAP_DEPRECATED 0
#include <ldap.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  char pw[256] = "";
  FILE* f = fopen(argv[3], "r");
  if (!f || !fgets(pw, sizeof pw, f)) return 2;
  fclose(f);
  pw[strcspn(pw, "\n")] = '\0';
  LDAP* ld;
  int version = LDAP_VERSION3;
  if (ldap_initialize(&ld, argv[1]) != LDAP_SUCCESS) return 1;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  struct berval cred = {strlen(pw), pw};
  if (ldap_sasl_bind_s(ld, argv[2], LDAP_SASL_SIMPLE, &cred, NULL, NULL, NULL) != LDAP_SUCCESS) return 1;
  LDAPMessage* res = NULL;
  int rc = ldap_search_ext_s(ld, argv[4], LDAP_SCOPE_BASE, "(objectClass=*)", NULL, 0, NULL, NULL, NULL, 0, &res);
  LDAPMessage* e = rc == LDAP_SUCCESS ? ldap_first_entry(ld, res) : NULL;
  char* dn = e ? ldap_get_dn(ld, e) : NULL;
  if (dn) printf("dn: %s\n", dn);
  ldap_memfree(dn);
  ldap_msgfree(res);
  ldap_unbind_ext_s(ld, NULL, NULL);
  return dn ? 0 : 1;
}
