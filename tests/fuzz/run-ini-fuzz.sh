#!/usr/bin/env bash
# The INI reader and writer's fuzz target; usage: run-ini-fuzz.sh SECONDS WORKDIR (see run-fuzz.sh).
exec "$(dirname "$0")/run-fuzz.sh" ini "$@"
