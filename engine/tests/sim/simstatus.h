// What each simulated node's status cache holds of a resource's place (the
// location its work items record), kept while the one engine plays another
// node: each node's is its own, and each sequence starts with none.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zubsim {

class CSimStatusRecords {
 public:
  // The engine's cache takes up what the node kept ("" where it kept nothing).
  void Load(const std::string& cluster, int node, const std::vector<std::string>& resources);
  // The node keeps what the engine's cache holds now.
  void Save(const std::string& cluster, int node, const std::vector<std::string>& resources);
  // What a daemon that has run a while knows as the sequence begins.
  void Seed(const std::string& cluster, int node, const std::string& resource, const std::string& location) {
    m_location[{cluster, node}][resource] = location;
  }

 private:
  std::map<std::pair<std::string, int>, std::map<std::string, std::string>> m_location;
};

}  // namespace zubsim
