#!/bin/sh
# Run by tests/e2e/run.mjs as its program, inside the display, bus, keyring
# and sandbox it makes: the start-up rounds to the sign-in page, one sign-in
# through the driver (which writes the report run.mjs waits for), then the
# rounds to the home shell on that stored session. Each round starts tiskrel
# and the bare window one after the other.
set -e
bench=$TISKREL_BENCH_DIR/bench_startup
bare=$TISKREL_BENCH_DIR/bench_bare_window
rounds=${TISKREL_BENCH_ROUNDS:-15}
driver_path=$QT_PLUGIN_PATH
driver_plugins=$QT_QPA_GENERIC_PLUGINS
unset QT_PLUGIN_PATH QT_QPA_GENERIC_PLUGINS

echo "== sign-in page, no stored session"
"$bench" --runs "$rounds" --compare "$bare" "$TISKREL_BENCH_PROGRAM"

QT_PLUGIN_PATH=$driver_path QT_QPA_GENERIC_PLUGINS=$driver_plugins "$TISKREL_BENCH_PROGRAM"

echo "== home shell, stored session and company"
"$bench" --runs "$rounds" --frame-of focus-dock --compare "$bare" "$TISKREL_BENCH_PROGRAM"
