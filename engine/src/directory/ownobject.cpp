// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// The cluster's own object, with the last copy the directory gave.
#include "directory/ownobject.h"

#include <mutex>

#include "directory/identity.h"
#include "dsml/dsmlconnection.h"
#include "zub/zuberror.h"
#include "zub/zubnames.h"

namespace {

// The last copy and the DN it was read under (a node that joins another
// cluster's object never answers with the old one).
std::mutex s_hMutex;
CDsmlString s_strLastDN;
CDsmlEntry s_xLast;
bool s_bHeld = false;

}  // namespace

uint32_t ZubEng::ReadOwnClusterObject(CDsmlEntry* entry) {
  if (!entry) return ERR_INVALID_PARAMETER;
  try {
    const std::string dn = ZubEng::ClusterDN();
    if (dn.empty()) return ERR_DIRECTORY_READ;
    const CDsmlString name(dn.c_str(), dn.size());
    CPipeDsmlConnection directory;
    if (directory.Read(name, entry)) {
      std::lock_guard<std::mutex> lock(s_hMutex);
      s_strLastDN = name;
      s_xLast = *entry;
      s_bHeld = true;
      return ERR_SUCCESS;
    }
    if (!directory.RequestNotWritten()) return ERR_DIRECTORY_READ;
    std::lock_guard<std::mutex> lock(s_hMutex);
    if (!s_bHeld || !zub::SameName(s_strLastDN.GetString(), dn.c_str())) return ERR_DIRECTORY_READ;
    *entry = s_xLast;
    return ERR_SUCCESS;
  } catch (...) {
    return ERR_DIRECTORY_READ;
  }
}
