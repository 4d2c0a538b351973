// The group's invariants: one copy (two only while their holders cannot
// talk), a copy somewhere unless taken offline on purpose or its loads
// failed, and records and caches that follow the services.
#include "simcheck.h"

#include "migration/underway.h"
#include "simworld.h"

namespace zubsim {

namespace {

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

const char* PlaceText(const XService& s) {
  switch (s.place) {
    case PLACE_RUNNING: return "running";
    case PLACE_LOADING: return "loading";
    case PLACE_UNLOADING: return "unloading";
    default: return "offline";
  }
}

// While some link is cut or a daemon is down, a migration its cluster still
// lists, or one a daemon keeps itself because the directory did not take it,
// may have left the resource nowhere: the next look once the group answers
// finishes it.
bool InDoubt(const CSimWorld& world, const std::string& resource) {
  bool calm = true;
  for (const std::string& a : world.Clusters())
    for (const std::string& b : world.Clusters()) calm = calm && world.Talks(a, b);
  if (calm) return false;
  for (const std::string& c : world.Clusters()) {
    std::vector<const std::vector<std::string>*> lists;
    const auto& directory = world.At(c).directory;
    auto it = directory.find(ZubMig::kUnderWayAttribute);
    if (it != directory.end()) lists.push_back(&it->second);
    for (const auto& held : world.At(c).underWayMemory) lists.push_back(&held.second);
    for (const std::vector<std::string>* list : lists)
      for (const std::string& value : *list)
        if (value.compare(0, resource.size() + 1, resource + "\t") == 0) return true;
  }
  return false;
}

}  // namespace

std::string CheckGroup(const CSimWorld& world, const std::map<std::string, bool>& mayBeNowhere, bool records) {
  if (!world.Broken().empty()) return world.Broken();
  for (const std::string& r : world.Resources()) {
    const std::vector<std::string> holders = world.Holders(r);
    // Two copies only while their holders cannot talk to each other.
    if (holders.size() > 2 || (holders.size() == 2 && world.Talks(holders[0], holders[1])))
      return r + " runs in " + Join(holders);
    if (holders.empty() && !mayBeNowhere.at(r) && !world.LoadFailed(r) && !InDoubt(world, r))
      return r + " runs nowhere, though no request took it offline and no load of it failed";
    if (!records) continue;
    const std::string place = holders.size() == 1 ? holders[0] : "";
    for (const std::string& c : world.Clusters()) {
      const XCluster& x = world.At(c);
      if (x.daemon != DAEMON_UP) continue;
      const bool runs = x.services.at(r).place != PLACE_OFFLINE;
      // A record whose last write the directory refused stays behind until a write goes in.
      if (!x.directoryFails && !x.unwritten.at(r) && x.record.at(r) != runs)
        return c + "'s record says " + r + (runs ? " secondary" : " primary") + ", its services say otherwise";
      // A cache can know only what its cluster can ask: it never names a
      // cluster it can ask that does not run the resource, and names the
      // one that does when it can ask it.
      if (holders.size() > 1) continue;
      const std::string& cached = x.cache.at(r);
      const bool wrong = !cached.empty() && cached != place && world.Read(c, cached, r) != READ_UNREACHABLE;
      const bool missed = !place.empty() && cached != place && world.Read(c, place, r) != READ_UNREACHABLE;
      if (wrong || missed) return c + "'s cache places " + r + " at '" + cached + "', it runs at '" + place + "'";
    }
  }
  return "";
}

std::string DescribeGroup(const CSimWorld& world) {
  std::string out = "  t=" + std::to_string(world.Now()) + " s\n";
  for (const std::string& c : world.Clusters()) {
    const XCluster& x = world.At(c);
    out += "  " + c + ": master n" + std::to_string(x.master + 1) +
           (x.daemon == DAEMON_DOWN ? ", daemon down" : x.daemon == DAEMON_FROZEN ? ", daemon frozen"
           : x.daemon == DAEMON_STALLED ? ", daemon frozen behind its object manager" : "") +
           (x.directoryFails ? ", directory failing" : "");
    for (const std::string& other : world.Clusters())
      if (!world.Reaches(c, other)) out += ", cannot reach " + other;
    out += "\n";
    for (const std::string& r : world.Resources()) {
      const XService& s = x.services.at(r);
      out += "    " + r + ": " + PlaceText(s) + (s.place == PLACE_OFFLINE ? "" : " on n" + std::to_string(s.node + 1)) +
             ", record " + (x.record.at(r) ? "primary" : "secondary") + ", cache '" + x.cache.at(r) + "'\n";
    }
    for (const XOwed& o : x.owed) out += "    owes: " + o.resource + " " + o.source + " -> " + o.destination + "\n";
    for (const auto& list : x.directory)
      for (const std::string& value : list.second) {
        std::string shown = value;
        for (char& ch : shown)
          if (ch == '\t') ch = ' ';
        out += "    directory " + list.first + ": " + shown + "\n";
      }
  }
  return out;
}

}  // namespace zubsim
