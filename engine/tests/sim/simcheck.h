// What must hold in the group once a step has settled.
#pragma once

#include <map>
#include <string>

namespace zubsim {

class CSimWorld;

// "" when the group is sound, else what is wrong. `mayBeNowhere`: per
// resource, the last request for it took it offline (or died with the
// daemon that ran it while its directory took no write). `records`: also
// check that every answering cluster's records and cache agree with the services.
std::string CheckGroup(const CSimWorld& world, const std::map<std::string, bool>& mayBeNowhere, bool records);

// The services, records, caches and owed offlines of every cluster, one line each.
std::string DescribeGroup(const CSimWorld& world);

}  // namespace zubsim
