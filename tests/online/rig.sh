#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The dovu developers
# SPDX-License-Identifier: GPL-2.0-or-later
# The online suite's network, made of namespaces on this machine (needs root):
#
#                 inet: the "internet"; coturn 10.237.0.10, the meeting
#                       server 10.237.0.20, a spare 10.237.0.30, all on
#                       its loopback (some kernels have no dummy device)
#             10.237.1.1 |                  | 10.237.2.1
#             10.237.1.2 | wan              | wan 10.237.2.2
#                  nat1: home router    nat2: home router
#                        masquerade,          masquerade,
#                        unsolicited          unsolicited
#                        new from wan         new from wan
#                        dropped              dropped
#          172.31.237.1  | lan              | lan 172.31.237.17
#          172.31.237.2  | eth0             | eth0 172.31.237.18
#                 home1                 home2
#
# The internet has no route into 172.31.237.0/24: homes are reached only
# through their NATs. Every namespace's output lets out nothing but the
# rig's own addresses (and loopback), and IPv6 is off.
#
# Usage:
#   rig.sh check                    exit 0 if namespaces can be made here, 77 if not
#   rig.sh up NAME [plain|random]   make rig NAME; random: the NATs map every
#                                   destination to a port of its own
#                                   (masquerade random), as symmetric NATs do
#   rig.sh down NAME                end what runs in rig NAME and delete it
#   rig.sh exec NAME NODE CMD...    run CMD in NODE (inet nat1 nat2 home1 home2)
#   rig.sh ns NAME NODE             the namespace's name, for ip netns
#   rig.sh addr WHAT                turn meet spare nat1 nat2 home1 home2
# NAME is letters, digits and dashes; the namespaces are dovu-rig-NAME-NODE.
set -euo pipefail

NODES=(inet nat1 nat2 home1 home2)

die() {
  echo "rig.sh: $*" >&2
  exit 2
}

ns() { echo "dovu-rig-$1-$2"; }

addr() {
  case "$1" in
    turn) echo 10.237.0.10 ;;
    meet) echo 10.237.0.20 ;;
    spare) echo 10.237.0.30 ;;
    nat1) echo 10.237.1.2 ;;
    nat2) echo 10.237.2.2 ;;
    home1) echo 172.31.237.2 ;;
    home2) echo 172.31.237.18 ;;
    *) die "no address '$1' (turn meet spare nat1 nat2 home1 home2)" ;;
  esac
}

check_name() {
  [[ "$1" =~ ^[A-Za-z0-9-]{1,40}$ ]] || die "rig name '$1' is not 1-40 letters, digits and dashes"
}

# Probes with a namespace of its own, so a run that cannot make namespaces
# (no root, a container without the right) is told apart from a failure.
cmd_check() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "rig.sh: not root; the rig needs root" >&2
    exit 77
  fi
  local probe
  probe="dovu-rig-probe-$$-$RANDOM"
  if ! ip netns add "$probe" 2>/dev/null; then
    echo "rig.sh: ip netns is not permitted here" >&2
    exit 77
  fi
  local ok=0
  if ip netns add "$probe-b" 2>/dev/null; then
    ip -n "$probe" link add probe0 type veth peer name probe1 netns "$probe-b" 2>/dev/null &&
      ip netns exec "$probe" nft add table inet probe 2>/dev/null || ok=77
    ip netns del "$probe-b"
  else
    ok=77
  fi
  ip netns del "$probe"
  [ "$ok" -eq 0 ] || echo "rig.sh: veth or nftables is not permitted in a namespace" >&2
  exit "$ok"
}

# Only the rig's addresses leave a namespace: anything else, a stray
# default route included, is refused at the sender.
output_filter() {
  ip netns exec "$1" nft -f - <<'EOF'
table inet dovu_rig_out {
  chain output {
    type filter hook output priority 0; policy drop;
    oif "lo" accept
    ip daddr { 10.237.0.0/16, 172.31.237.0/24 } accept
  }
}
EOF
}

# A home router: the LAN masqueraded behind the WAN address, and the usual
# home firewall rule, nothing new in from the WAN. Without that rule Linux
# connection tracking answers a peer's early probe by giving the LAN's
# later packets a new port, and direct paths fail.
router() {
  local name=$1 mode=$2 random=""
  [ "$mode" = random ] && random=" random"
  ip netns exec "$name" sysctl -qw net.ipv4.ip_forward=1
  ip netns exec "$name" nft -f - <<EOF
table ip dovu_rig_nat {
  chain postrouting {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan" masquerade$random
  }
}
table inet dovu_rig_router {
  chain forward {
    type filter hook forward priority 0; policy accept;
    iifname "wan" ct state { new, invalid, untracked } drop
  }
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "wan" ct state { new, invalid, untracked } drop
  }
}
EOF
}

cmd_up() {
  local name=$1 mode=${2:-plain}
  check_name "$name"
  [ "$mode" = plain ] || [ "$mode" = random ] || die "NAT kind '$mode' is plain or random"
  for node in "${NODES[@]}"; do
    [ ! -e "/run/netns/$(ns "$name" "$node")" ] || die "rig $name exists already"
  done
  # A rig half made is no rig: take down what was made.
  trap 'cmd_down "$name" >/dev/null 2>&1 || true' ERR
  for node in "${NODES[@]}"; do
    local n
    n=$(ns "$name" "$node")
    ip netns add "$n"
    ip -n "$n" link set lo up
    ip netns exec "$n" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  done
  local inet nat1 nat2 home1 home2
  inet=$(ns "$name" inet)
  nat1=$(ns "$name" nat1)
  nat2=$(ns "$name" nat2)
  home1=$(ns "$name" home1)
  home2=$(ns "$name" home2)

  for a in turn meet spare; do ip -n "$inet" addr add "$(addr $a)/32" dev lo; done
  # The internet routes between the two homes' routers: without it no
  # direct path could exist, and every match would take the relay.
  ip netns exec "$inet" sysctl -qw net.ipv4.ip_forward=1

  local i
  for i in 1 2; do
    local nat home
    nat=$(ns "$name" nat$i)
    home=$(ns "$name" home$i)
    # Both ends are made in their own namespaces: no interface of the rig
    # ever has a name in the machine's own namespace.
    ip -n "$inet" link add "nat$i" type veth peer name wan netns "$nat"
    ip -n "$inet" addr add "10.237.$i.1/24" dev "nat$i"
    ip -n "$inet" link set "nat$i" up
    ip -n "$nat" addr add "10.237.$i.2/24" dev wan
    ip -n "$nat" link set wan up
    ip -n "$nat" route add default via "10.237.$i.1"

    local lan=$(((i - 1) * 16))
    ip -n "$nat" link add lan type veth peer name eth0 netns "$home"
    ip -n "$nat" addr add "172.31.237.$((lan + 1))/28" dev lan
    ip -n "$nat" link set lan up
    ip -n "$home" addr add "172.31.237.$((lan + 2))/28" dev eth0
    ip -n "$home" link set eth0 up
    ip -n "$home" route add default via "172.31.237.$((lan + 1))"
    router "$nat" "$mode"
  done
  for node in "${NODES[@]}"; do output_filter "$(ns "$name" "$node")"; done
  trap - ERR
  echo "rig.sh: rig $name is up ($mode NATs)"
}

# Whatever still runs in the rig's namespaces was started there by a test;
# it ends by its process id before the namespaces go.
cmd_down() {
  local name=$1
  check_name "$name"
  local node n pids
  for node in "${NODES[@]}"; do
    n=$(ns "$name" "$node")
    [ -e "/run/netns/$n" ] || continue
    pids=$(ip netns pids "$n" 2>/dev/null || true)
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
  done
  for node in "${NODES[@]}"; do
    n=$(ns "$name" "$node")
    [ -e "/run/netns/$n" ] || continue
    # Bounded: two seconds for them to go, then they are killed.
    local tries=0
    pids=$(ip netns pids "$n" 2>/dev/null || true)
    while [ -n "$pids" ] && [ $tries -lt 20 ]; do
      sleep 0.1
      tries=$((tries + 1))
      pids=$(ip netns pids "$n" 2>/dev/null || true)
    done
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    ip netns del "$n"
  done
  echo "rig.sh: rig $name is down"
}

[ $# -ge 1 ] || die "usage: rig.sh check | up NAME [plain|random] | down NAME | exec NAME NODE CMD... | ns NAME NODE | addr WHAT"
command=$1
shift
case "$command" in
  check) cmd_check ;;
  up)
    [ $# -ge 1 ] && [ $# -le 2 ] || die "usage: rig.sh up NAME [plain|random]"
    cmd_up "$@"
    ;;
  down)
    [ $# -eq 1 ] || die "usage: rig.sh down NAME"
    cmd_down "$1"
    ;;
  exec)
    [ $# -ge 3 ] || die "usage: rig.sh exec NAME NODE CMD..."
    check_name "$1"
    [[ " ${NODES[*]} " == *" $2 "* ]] || die "no node '$2' (${NODES[*]})"
    n=$(ns "$1" "$2")
    shift 2
    exec ip netns exec "$n" "$@"
    ;;
  ns)
    [ $# -eq 2 ] || die "usage: rig.sh ns NAME NODE"
    check_name "$1"
    ns "$1" "$2"
    ;;
  addr)
    [ $# -eq 1 ] || die "usage: rig.sh addr WHAT"
    addr "$1"
    ;;
  *) die "unknown command '$command'" ;;
esac
