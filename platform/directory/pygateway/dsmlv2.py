#!/usr/bin/python3 -IS
"""Directory gateway: performs a DSML v2 batch request on the LDAP directory.

  dsmlv2.py [-v] -i FILE

Reads the batch request from FILE and writes the batch response to standard
output. -v writes one diagnostic line per request to standard error.

The directory's address and bind credentials come from dsmlv2.conf beside this
program ("uri = ...", "binddn = ...", "bindpw = ...", optional "timeout = N"
seconds, default 30). The file must belong to the user running the gateway and
must not be readable by group or others; otherwise nothing is performed.

Requests served: searchRequest (baseObject, singleLevel, wholeSubtree; filters
and, or, not, equalityMatch, present; attributes), modifyRequest (add, delete,
replace) and extendedRequest. Every value of a search result is written as
CDATA (a "]]>" inside a value is split across two sections, a carriage return
is written as a character reference between sections); a value that is not
text XML can carry is written as base64 with xsi:type="xsd:base64Binary".
An entry whose name XML cannot carry is left out of a search result (one line
on standard error names it), and such a matched name is not written, so the
response is always well-formed. Result codes are those of the LDAP result.

Distinguished names may also be given in dotted form ("cn=a.ou=b.o=c", as the
cluster services report them): a name without commas whose dot-separated parts
all have the form type=value is read with commas in place of the dots.

Effective privileges (extendedRequest with the name below): the request value
is three BER OCTET STRINGs in a row (entry DN, trustee DN, attribute name); the
response is a BER INTEGER with the rights of the trustee on that attribute of
the entry. Rule: the trustee gets read and write (0x2 | 0x4 = 6) when it is a
member (attribute "member") of a group entry "cn=Administrators" directly
below the entry itself or below any entry above it (for a cluster object: its
administrators group "cn=Administrators,<cluster DN>"); otherwise 0. The rule
is the same for every attribute name, "[All Attributes Rights]" included. An
entry that does not exist gives its LDAP result code (32).
"""

import sys

# The work is done by the module beside this program, so that its compiled
# form is cached: one process serves one request, and start-up is most of
# its cost.
sys.path.insert(0, __file__.rpartition("/")[0] or ".")

import zubdsmlgw  # noqa: E402

if __name__ == "__main__":
    sys.exit(zubdsmlgw.main(sys.argv[1:], __file__))
