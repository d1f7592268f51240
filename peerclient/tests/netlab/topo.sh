#!/bin/sh
# Builds the NAT lab: a router namespace holding the rendezvous address 203.0.113.1, two NAT
# namespaces (A, B) on 198.51.100.0/30 and .4/30, hosts ha and hc behind A and hb behind B.
# Usage: topo.sh PREFIX [cone|symmetric [LOSS]]  (the kind of NAT B, A is always cone; LOSS
# per mille of the datagrams entering each LAN from its NAT's WAN side are dropped)
# The cone NATs drop new inbound connections on their WAN side before conntrack confirms
# them, so an early punch does not make Linux remap the later outbound packet.
set -eu
p=$1
kind_b=${2:-cone}
loss=${3:-0}
s=${p}s na=${p}na nb=${p}nb ha=${p}ha hc=${p}hc hb=${p}hb
for n in $s $na $nb $ha $hc $hb; do
  ip netns add "$n"
  ip -n "$n" link set lo up
done
ip -n "$na" link add wan type veth peer name wa netns "$s"
ip -n "$nb" link add wan type veth peer name wb netns "$s"
ip -n "$ha" link add eth0 type veth peer name lan netns "$na"
ip -n "$hc" link add eth0 type veth peer name lan2 netns "$na"
ip -n "$hb" link add eth0 type veth peer name lan netns "$nb"
ip -n "$s" addr add 203.0.113.1/32 dev lo
ip -n "$s" addr add 198.51.100.1/30 dev wa
ip -n "$s" addr add 198.51.100.5/30 dev wb
ip -n "$na" addr add 198.51.100.2/30 dev wan
ip -n "$nb" addr add 198.51.100.6/30 dev wan
ip -n "$na" addr add 198.18.1.1/24 dev lan
ip -n "$na" addr add 198.18.3.1/24 dev lan2
ip -n "$nb" addr add 198.18.2.1/24 dev lan
ip -n "$ha" addr add 198.18.1.2/24 dev eth0
ip -n "$hc" addr add 198.18.3.2/24 dev eth0
ip -n "$hb" addr add 198.18.2.2/24 dev eth0
for l in "$s wa" "$s wb" "$na wan" "$na lan" "$na lan2" "$nb wan" "$nb lan" "$ha eth0" "$hc eth0" "$hb eth0"; do
  set -- $l
  ip -n "$1" link set "$2" up
done
ip -n "$na" route add default via 198.51.100.1
ip -n "$nb" route add default via 198.51.100.5
ip -n "$ha" route add default via 198.18.1.1
ip -n "$hc" route add default via 198.18.3.1
ip -n "$hb" route add default via 198.18.2.1
for n in $s $na $nb; do ip netns exec "$n" sysctl -qw net.ipv4.ip_forward=1; done
nat_rules() {
  cat <<RULES
table ip nat {
  chain post {
    type nat hook postrouting priority srcnat;
    oifname "wan" $1
  }
}
table ip filter {
  chain input {
    type filter hook input priority filter;
    iifname "wan" ct state new drop
  }
  chain forward {
    type filter hook forward priority filter;
    iifname "wan" numgen random mod 1000 < $loss drop
  }
}
RULES
}
nat_rules masquerade | ip netns exec "$na" nft -f -
if [ "$kind_b" = symmetric ]; then
  nat_rules "masquerade random,fully-random" | ip netns exec "$nb" nft -f -
else
  nat_rules masquerade | ip netns exec "$nb" nft -f -
fi
