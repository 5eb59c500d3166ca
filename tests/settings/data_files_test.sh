#!/bin/sh
# SPDX-License-Identifier: MIT
# The settings window's desktop file and AppStream metainfo, as their
# validators read them, and the icon they name.
#
# data_files_test.sh DATADIR
set -eu
data=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli; do
    command -v $tool >/dev/null 2>&1 || { echo "SKIP: no $tool (desktop-file-utils, appstream; scripts/install-deps.sh installs them)"; exit 77; }
done
id=org.example.BolviSettings
out=$(desktop-file-validate "$data/$id.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
appstreamcli validate --no-net --explain "$data/$id.metainfo.xml" || fail "appstreamcli validate refuses $id.metainfo.xml"
grep -qx "Icon=$id" "$data/$id.desktop" || fail "the desktop file names another icon than $id"
[ -f "$data/$id.svg" ] || fail "no icon $id.svg"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$data/$id.metainfo.xml" ||
    fail "the metainfo does not launch $id.desktop"
echo "the desktop file, the metainfo and the icon of $id are valid"
