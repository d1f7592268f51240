#!/bin/sh
# Removes the namespaces topo.sh made for PREFIX (their veth pairs go with them).
p=$1
for n in s na nb ha hc hb; do ip netns del "$p$n" 2>/dev/null; done
exit 0
