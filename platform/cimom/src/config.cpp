/*
 * Parses the configuration file into XCIMOMCONFIG: each line is split at its first '=', the key
 * picks one field, and values are checked before they are stored, with relative paths resolved
 * beside the file. The first bad line stops the read with an error naming the file and line. After
 * all lines, requirements that span several fields are checked and defaults are filled in. Fields
 * already set in `cfg` stay unless a line sets them; a repeated key overwrites its field, except
 * class_file, namespace and admin_users, which add to a list.
 */
#include "config.h"

#include <cctype>

#include "configlines.h"
#include "zub/zubroot.h"

namespace {

bool ToInt(const std::string& v, long lo, long hi, long& out) {
  // Only digits and '-' pass, so "+5", "5 s" and "0x10" are refused; stol throwing, for instance
  // on a value out of long's range, also counts as bad.
  if (v.empty() || v.find_first_not_of("-0123456789") != std::string::npos) return false;
  try {
    out = std::stol(v);
  } catch (...) {
    return false;
  }
  // Both bounds are inclusive: for ports, 0 and 65535 are valid.
  return out >= lo && out <= hi;
}

bool ToBool(const std::string& v, bool& out) {
  // Only lowercase yes/no, true/false and 1/0 are accepted.
  if (v == "yes" || v == "true" || v == "1") out = true;
  else if (v == "no" || v == "false" || v == "0") out = false;
  else return false;
  return true;
}

// A namespace: names of letters, digits and '_' joined by '/'.
bool ValidNamespace(const std::string& v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '/') return false;
  // At least one name is needed and no empty name may stand between slashes. A leading or trailing
  // '/' is allowed; Unslashed removes it, so "/root/cimv2/" becomes "root/cimv2".
  return v.find_first_not_of('/') != std::string::npos && v.find("//") == std::string::npos;
}

std::string Unslashed(const std::string& v) {
  // It is called only after ValidNamespace, so a non-slash character exists; for "/root/", b = 1
  // and e = 4, giving "root".
  size_t b = v.find_first_not_of('/'), e = v.find_last_not_of('/');
  return v.substr(b, e - b + 1);
}

// Names separated by commas or blanks, added to `names`; false when none.
bool AddNames(const std::string& v, std::set<std::string>& names) {
  size_t before = names.size(), pos = 0;
  while ((pos = v.find_first_not_of(", \t", pos)) != std::string::npos) {
    size_t end = v.find_first_of(", \t", pos);
    names.insert(v.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end;
  }
  // A value holding any name counts as given even when every name was already in the set, so
  // repeated admin_users lines pass; an empty value, or one of separators only, fails.
  return names.size() > before || (!v.empty() && v.find_first_not_of(", \t") != std::string::npos);
}

}  // namespace

bool ReadCimomConfig(const std::string& path, XCIMOMCONFIG& cfg, std::string& error) {
  std::vector<XCONFIGLINE> lines;
  if (!ReadConfigLines(path, lines)) {
    error = "cannot read " + path;
    return false;
  }
  auto file = [&](const std::string& v) { return BesideFile(path, v); };
  for (const auto& l : lines) {
    const std::string& line = l.text;
    size_t eq = line.find('=');
    // `where` prefixes the errors of this line, giving for example "cimomd.conf:12: bad value for
    // http_port".
    std::string where = path + ":" + std::to_string(l.number) + ": ";
    if (eq == std::string::npos) {
      error = where + "expected key = value";
      return false;
    }
    // Only the first '=' splits, so a value such as an LDAP URI or DN may itself hold '='.
    std::string key = TrimConfigText(line.substr(0, eq)), v = TrimConfigText(line.substr(eq + 1));
    long n = 0;
    bool ok = true;
    // Each checked key assigns its field only inside `&& (..., true)`, so a refused value leaves
    // the field as it was and sets `ok` false.
    if (key == "address") cfg.address = v;
    else if (key == "https_port") ok = ToInt(v, 0, 65535, n) && (cfg.httpsPort = static_cast<int>(n), true);
    else if (key == "http_port") ok = ToInt(v, 0, 65535, n) && (cfg.httpPort = static_cast<int>(n), true);
    else if (key == "certificate") cfg.certificate = file(v);
    else if (key == "private_key") cfg.privateKey = file(v);
    else if (key == "registration") cfg.registration = file(v);
    else if (key == "class_file") cfg.classFiles.push_back(file(v));
    else if (key == "admin_root") cfg.adminRoot = file(v);
    else if (key == "port_file") cfg.portFile = file(v);
    else if (key == "host_name") cfg.hostName = v;
    else if (key == "max_connections") ok = ToInt(v, 1, 1000000, n) && (cfg.maxConnections = static_cast<int>(n), true);
    else if (key == "max_request_threads") ok = ToInt(v, 1, 10000, n) && (cfg.maxRequestThreads = static_cast<int>(n), true);
    else if (key == "idle_timeout") ok = ToInt(v, 1, 86400, n) && (cfg.idleTimeout = static_cast<int>(n), true);
    else if (key == "header_timeout") ok = ToInt(v, 1, 3600, n) && (cfg.headerTimeout = static_cast<int>(n), true);
    else if (key == "body_timeout") ok = ToInt(v, 1, 86400, n) && (cfg.bodyTimeout = static_cast<int>(n), true);
    else if (key == "namespace") ok = ValidNamespace(v) && (cfg.namespaces.push_back(Unslashed(v)), true);
    else if (key == "request_limit") ok = ToInt(v, 1024, 1L << 31, n) && (cfg.requestLimit = static_cast<size_t>(n), true);
    else if (key == "max_connections_per_user") ok = ToInt(v, 1, 10000, n) && (cfg.maxConnectionsPerUser = static_cast<int>(n), true);
    else if (key == "max_connections_per_address") ok = ToInt(v, 1, 10000, n) && (cfg.maxConnectionsPerAddress = static_cast<int>(n), true);
    else if (key == "handshake_timeout") ok = ToInt(v, 1, 3600, n) && (cfg.handshakeTimeout = static_cast<int>(n), true);
    else if (key == "min_body_rate") ok = ToInt(v, 0, 1L << 30, n) && (cfg.minBodyRate = static_cast<size_t>(n), true);
    else if (key == "body_rate_grace") ok = ToInt(v, 0, 3600, n) && (cfg.bodyRateGrace = static_cast<int>(n), true);
    else if (key == "body_memory_limit") ok = ToInt(v, 1L << 20, 1L << 40, n) && (cfg.bodyMemoryLimit = static_cast<size_t>(n), true);
    else if (key == "head_memory_limit") ok = ToInt(v, 1L << 20, 1L << 40, n) && (cfg.headMemoryLimit = static_cast<size_t>(n), true);
    else if (key == "admin_users") ok = AddNames(v, cfg.adminUsers);
    else if (key == "admin_max_sessions") ok = ToInt(v, 1, 100000, n) && (cfg.adminMaxSessions = static_cast<int>(n), true);
    else if (key == "admin_session_idle") ok = ToInt(v, 1, 86400 * 7, n) && (cfg.adminSessionIdle = static_cast<int>(n), true);
    else if (key == "auth") ok = (v == "ldap" || v == "test-users") && (cfg.auth = v, true);
    else if (key == "ldap_uri") cfg.ldapUri = v;
    else if (key == "ldap_user_dn") cfg.ldapUserDn = v;
    else if (key == "ldap_ca_file") cfg.ldapCaFile = file(v);
    else if (key == "ldap_starttls") ok = ToBool(v, cfg.ldapStartTls);
    else if (key == "ldap_timeout") ok = ToInt(v, 1, 3600, n) && (cfg.ldapTimeout = static_cast<int>(n), true);
    else if (key == "login_memory") cfg.loginMemory = file(v);
    else if (key == "test_users") cfg.testUsers = file(v);
    else if (key == "static_file") cfg.staticFile = file(v);
    else {
      // Keys are matched exactly, letter case included.
      error = where + "unknown key \"" + key + "\"";
      return false;
    }
    if (!ok) {
      error = where + "bad value for " + key;
      return false;
    }
  }
  // At least one listener is required; port 0 (any free port) counts as set.
  if (cfg.httpsPort < 0 && cfg.httpPort < 0) {
    error = path + ": neither https_port nor http_port is set";
    return false;
  }
  // A certificate and a private key are required only when HTTPS is on.
  if (cfg.httpsPort >= 0 && (cfg.certificate.empty() || cfg.privateKey.empty())) {
    error = path + ": https_port needs certificate and private_key";
    return false;
  }
  if (cfg.auth.empty()) {
    error = path + ": auth is not set (ldap or test-users)";
    return false;
  }
  if (cfg.auth == "ldap" && (cfg.ldapUri.empty() || cfg.ldapUserDn.empty())) {
    error = path + ": auth = ldap needs ldap_uri and ldap_user_dn";
    return false;
  }
  if (cfg.auth == "test-users" && cfg.testUsers.empty()) {
    error = path + ": auth = test-users needs test_users";
    return false;
  }
  if (cfg.adminRoot.empty()) cfg.adminRoot = zub::RootPath("/admin");
  // Under the installation root, as the cluster's machine key.
  if (cfg.loginMemory.empty()) cfg.loginMemory = zub::RootPath("/etc/opt/tarvex/cimom/logins");
  // Defaults are filled in after every line has been read, so host_name falls back to the address
  // from the file even when address comes later in it.
  if (cfg.hostName.empty()) cfg.hostName = cfg.address;
  // The default applies only when no namespace line was given at all.
  if (cfg.namespaces.empty()) cfg.namespaces.push_back("root/cimv2");
  return true;
}
