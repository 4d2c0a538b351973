// Drawing the steps of a sequence from a seed, and writing them out.
#include "simsteps.h"

namespace zubsim {

// The state moves on by a fixed constant on each call and the result is mixed with shifts, xors
// and multiplies, all wrapping modulo 2^64 in unsigned arithmetic, so a seed gives the same
// numbers on every platform.
uint64_t CSimRandom::Next() {
  // splitmix64: fixed arithmetic, so a seed replays anywhere.
  uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

// SOURCE_ANY and any value outside the enum both fall to the default and print as "any".
const char* SourceText(ESourceForm form) {
  switch (form) {
    case SOURCE_EMPTY: return "empty";
    case SOURCE_NAMED: return "named";
    case SOURCE_STALE: return "stale";
    case SOURCE_SELF: return "self";
    default: return "any";
  }
}

// `seconds` is turned into text once; failover, cut, heal and master change do not print it, and
// STEP_WAIT takes the default.
std::string KindText(const XStep& s) {
  const std::string t = std::to_string(s.seconds);
  switch (s.kind) {
    case STEP_MIGRATE:
      // With atMaster false, actor "A" prints as "at A's other node".
      return "migrate " + s.resource + " source " + SourceText(s.source) + " to '" + s.destination + "' at " +
             s.actor + (s.atMaster ? "" : "'s other node") + " (services take " + t + " s)";
    case STEP_ONLINE:
      return "online " + s.resource + " at " + s.actor + (s.atMaster ? "" : "'s other node") + " (services take " + t +
             " s)";
    case STEP_OFFLINE: return "offline " + s.resource + " at " + s.actor + " (services take " + t + " s)";
    case STEP_FAILOVER: return "failover round";
    case STEP_CUT: return "cut " + s.actor + " <-> " + s.other;
    case STEP_CUT_ONE_WAY: return "cut " + s.actor + " -> " + s.other;
    case STEP_HEAL: return "heal every link";
    case STEP_MASTER_CHANGE: return "master change at " + s.actor;
    case STEP_KILL_NODE:
      return "master node of " + s.actor + " lost (restart after " + std::to_string(s.gap) + " s, takeover " + t +
             " s)";
    case STEP_KILL_DAEMON: return "master daemon of " + s.actor + " killed, back after " + t + " s";
    case STEP_FREEZE: return "daemon of " + s.actor + " frozen for " + t + " s";
    case STEP_DIRECTORY_FAIL: return "directory of " + s.actor + " fails writes for " + t + " s";
    default: return "wait " + t + " s";
  }
}

}  // namespace

// The step's own text comes first, then its meanwhile request, then its fault, for example "online
// R at A (services take 3 s); at its call 2: offline at B; 5 s in: cut A <-> C".
std::string StepText(const XStep& s) {
  std::string text = KindText(s);
  if (s.meanwhile != STEP_WAIT)
    text += "; at its call " + std::to_string(s.meanwhileCall) + ": " +
            (s.meanwhile == STEP_ONLINE ? "online" : "offline") + " at " + s.meanwhileAt;
  if (s.fault == STEP_WAIT) return text;
  // The fault is copied into a scratch step so KindText words it like a step; gap comes along
  // because a STEP_KILL_NODE fault prints it.
  XStep f;
  f.kind = s.fault;
  f.actor = s.faultAt;
  f.other = s.faultOther;
  f.seconds = s.faultSeconds;
  f.gap = s.gap;
  return text + "; " + std::to_string(s.faultAfter) + " s in: " + KindText(f);
}

namespace {

// Now and then a request meets a fault on its way.
void DrawFault(CSimRandom& random, const std::vector<std::string>& clusters, XStep& s) {
  // Every draw takes numbers from the one stream, so reordering or adding draws here changes every
  // later step of each seed.
  if (!random.Chance(20)) return;
  static const EStepKind kinds[] = {STEP_CUT, STEP_CUT_ONE_WAY, STEP_KILL_NODE, STEP_KILL_DAEMON, STEP_FREEZE,
                                    STEP_DIRECTORY_FAIL};
  s.fault = kinds[random.Below(6)];
  s.faultAt = clusters[random.Below(clusters.size())];
  // faultOther is drawn for every fault kind, printed or not, so the stream stays in step;
  // clusters needs two distinct names for this loop to end.
  do s.faultOther = clusters[random.Below(clusters.size())]; while (s.faultOther == s.faultAt);
  // faultAfter ranges over 1..15 seconds and faultSeconds over 5..124.
  s.faultAfter = 1 + random.Below(15);
  s.faultSeconds = 5 + random.Below(120);
  // Half the lost nodes get a gap of 1..30 seconds; the rest get 0.
  if (s.fault == STEP_KILL_NODE) s.gap = random.Chance(50) ? 1 + random.Below(30) : 0;
}

// Now and then another node asks for the same resource while a request runs.
void DrawMeanwhile(CSimRandom& random, const std::vector<std::string>& clusters, XStep& s) {
  // One step in five gets a second request: three in four of these are onlines, asked at any
  // cluster (the actor too) at call 1..12.
  if (!random.Chance(20)) return;
  s.meanwhile = random.Chance(75) ? STEP_ONLINE : STEP_OFFLINE;
  s.meanwhileAt = clusters[random.Below(clusters.size())];
  s.meanwhileCall = 1 + random.Below(12);
}

}  // namespace

// `pick` splits 0..99 into shares: migrate 30, online 12, offline 6, failover 10, cut 7, one-way
// cut 4, heal 10, master change 4, kill node 3, kill daemon 3, freeze 3, directory fail 3, wait 5.
std::vector<XStep> DrawSteps(CSimRandom& random, const std::vector<std::string>& clusters,
                             const std::vector<std::string>& resources, size_t count) {
  auto cluster = [&] { return clusters[random.Below(clusters.size())]; };
  auto resource = [&] { return resources[random.Below(resources.size())]; };
  std::vector<XStep> steps;
  for (size_t i = 0; i < count; ++i) {
    XStep s;
    s.actor = cluster();
    const unsigned pick = random.Below(100);
    if (pick < 30) {
      s.kind = STEP_MIGRATE;
      // One migration in ten names "*", every resource.
      s.resource = random.Chance(10) ? "*" : resource();
      s.source = static_cast<ESourceForm>(random.Below(5));
      s.destination = random.Chance(25) ? "" : cluster();
      // The services take 0..24 seconds, and 30 percent of requests are asked at the other node.
      s.seconds = random.Below(25);
      s.atMaster = !random.Chance(30);
      DrawFault(random, clusters, s);
      // A "*" migration gets no meanwhile request, since that request names one resource.
      if (s.resource != "*") DrawMeanwhile(random, clusters, s);
    } else if (pick < 42) {
      s.kind = STEP_ONLINE;
      s.resource = resource();
      s.seconds = random.Below(25);
      s.atMaster = !random.Chance(30);
      DrawFault(random, clusters, s);
      DrawMeanwhile(random, clusters, s);
    } else if (pick < 48) {
      s.kind = STEP_OFFLINE;
      s.resource = resource();
      s.seconds = random.Below(25);
      DrawFault(random, clusters, s);
    } else if (pick < 58) {
      s.kind = STEP_FAILOVER;
    } else if (pick < 65) {
      // As with faults, a cut needs a second cluster distinct from the actor.
      s.kind = STEP_CUT;
      do s.other = cluster(); while (s.other == s.actor);
    } else if (pick < 69) {
      s.kind = STEP_CUT_ONE_WAY;
      do s.other = cluster(); while (s.other == s.actor);
    } else if (pick < 79) {
      s.kind = STEP_HEAL;
    } else if (pick < 83) {
      s.kind = STEP_MASTER_CHANGE;
    } else if (pick < 86) {
      s.kind = STEP_KILL_NODE;
      // A takeover lasts 5..44 seconds; a killed daemon is back after 5..64, a freeze lasts
      // 10..209, a directory failure 10..309, and a wait 1..120.
      s.seconds = 5 + random.Below(40);
      s.gap = random.Chance(50) ? 1 + random.Below(30) : 0;
    } else if (pick < 89) {
      s.kind = STEP_KILL_DAEMON;
      s.seconds = 5 + random.Below(60);
    } else if (pick < 92) {
      s.kind = STEP_FREEZE;
      s.seconds = 10 + random.Below(200);
    } else if (pick < 95) {
      s.kind = STEP_DIRECTORY_FAIL;
      s.seconds = 10 + random.Below(300);
    } else {
      s.kind = STEP_WAIT;
      s.seconds = 1 + random.Below(120);
    }
    steps.push_back(s);
  }
  return steps;
}

}  // namespace zubsim
