#!/bin/sh
# Runs one test process with a home of its own, so that test cases of one program
# that ctest runs in parallel never share settings, state or runtime folders.
name=list
for arg in "$@"; do
  case $arg in --gtest_filter=*) name=${arg#--gtest_filter=} ;; esac
done
name=$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_' | cut -c1-200)
home=$QLX_TEST_HOME_BASE/$name
rm -rf "$home"
mkdir -p "$home/state" "$home/config" "$home/run"
chmod 700 "$home/run"
# The browser view's sandbox refuses to start as root (CI runs as root; users never do).
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
HOME=$home XDG_STATE_HOME=$home/state XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
LQT_CODEC_FILE=$home/lqt_codecs exec "$@"
