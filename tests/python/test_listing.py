# SPDX-License-Identifier: MIT
"""bolvi.entries() and bolvi.find() against the library's own listing."""

import dataclasses
import json
import os

import pytest

import bolvi
from conftest import entry_text, id_of

# Entries whose listing is easy to get wrong: no Name= (the file name
# stands in), no Exec=, hidden in each spelling, text that JSON must escape,
# bytes that are not UTF-8, a translated name, CRLF line ends.
ODD_ENTRIES = [
    ("plain.desktop", entry_text("Plain", "plain --daemon")),
    ("nameless.desktop", "[Desktop Entry]\nExec=nameless\n"),
    ("no-exec.desktop", "[Desktop Entry]\nName=No command\n"),
    ("hidden.desktop", entry_text("Hidden one", hidden=True)),
    ("hidden-number.desktop", "[Desktop Entry]\nName=Hidden by number\nHidden=1\n"),
    ("shown.desktop", entry_text("Shown", hidden=False)),
    ("quotes.desktop", entry_text('Say "hi" \\ back\tnow', 'sh -c "echo \\"x\\""')),
    ("latin1.desktop", b"[Desktop Entry]\nName=Caf\xe9\nExec=caf\xe9\n"),
    ("unicode.desktop", entry_text("Größe ✓ 日本", "größe")),
    ("translated.desktop", "[Desktop Entry]\nName[de]=Hallo\nName=Hello\nExec=hello\n"),
    ("crlf.desktop", "[Desktop Entry]\r\nName=Windows\r\nExec=win\r\nHidden=true\r\n"),
]


def as_dicts(entries):
    return [dataclasses.asdict(e) for e in entries]


@pytest.fixture(params=["odd", "corpus"])
def filled(request, dirs):
    """The odd entries, a system and a legacy entry, and for "corpus" the
    real desktop files as well: the paths of the files listed."""
    paths = []
    for file_name, text in ODD_ENTRIES:
        paths.append(dirs.write(dirs.user, file_name, text))
    paths.append(dirs.write(dirs.system, "system.desktop", entry_text("System", "sysd")))
    paths.append(dirs.write("/etc/autostart", "legacy.desktop", entry_text("Legacy", "old")))
    if request.param == "corpus":
        corpus = os.environ.get("BOLVI_CORPUS_DIR")
        if not corpus:
            pytest.skip("no corpus of real desktop files here (set BOLVI_CORPUS_DIR)")
        # The real files are read in place, through links in the system dir.
        for file_name in sorted(os.listdir(corpus)):
            link = os.path.join(dirs.system, "corpus-" + file_name)
            os.symlink(os.path.join(corpus, file_name), link)
            paths.append(link)
    return paths


def test_entries_are_the_c_listing_entry_for_entry(filled, raw):
    listed = bolvi.entries()
    c_listing = raw.listing()
    assert len(c_listing) == len(filled)
    assert as_dicts(listed) == c_listing
    assert all(type(e.enabled) is bool for e in listed)
    assert sorted(e.id for e in listed) == sorted(id_of(p) for p in filled)


def test_entries_written_back_are_the_c_text_byte_for_byte(filled, raw):
    text = json.dumps(as_dicts(bolvi.entries()), ensure_ascii=False, separators=(",", ":"))
    assert text.encode("utf-8") == raw.list_text()


def test_listing_order_and_fields(dirs):
    user = dirs.write(dirs.user, "a.desktop", entry_text("Alpha", "alpha --x"))
    system = dirs.write(dirs.system, "b.desktop", entry_text("Beta", hidden=True))
    legacy = dirs.write("/etc/autostart", "c.desktop", "[Desktop Entry]\n")
    assert bolvi.entries() == [
        bolvi.Entry(id_of(user), "xdg", "Alpha", "alpha --x", True),
        bolvi.Entry(id_of(system), "xdg", "Beta", "true", False),
        bolvi.Entry(id_of(legacy), "xdg", "c.desktop", "", True),
    ]


def test_no_entries_is_an_empty_list(dirs):
    os.rmdir(dirs.user)
    assert bolvi.entries() == []
    assert bolvi.find("anything") == []


def test_entry_is_frozen(dirs):
    dirs.write(dirs.user, "a.desktop", entry_text("Alpha"))
    (e,) = bolvi.entries()
    with pytest.raises(dataclasses.FrozenInstanceError):
        e.enabled = False


def test_find_by_exact_id_or_name(dirs):
    user = dirs.write(dirs.user, "backup.desktop", entry_text("Backup", "backup-applet"))
    system = dirs.write(dirs.system, "backup.desktop", entry_text("Backup", "backup-applet --system"))
    other = dirs.write(dirs.system, "xdg-named.desktop", entry_text(id_of(user), "tricky"))
    dirs.write(dirs.system, "near.desktop", entry_text("Backup ", "near"))

    assert [e.command for e in bolvi.find("Backup")] == ["backup-applet", "backup-applet --system"]
    # An id matches its own entry and any entry that has it as its name.
    assert [e.id for e in bolvi.find(id_of(user))] == [id_of(user), id_of(other)]
    assert [e.id for e in bolvi.find(id_of(system))] == [id_of(system)]
    for text in ("backup", "Back", "", id_of(user).upper(), "xdg:0000000000000000"):
        assert bolvi.find(text) == [], text


@pytest.mark.parametrize("text", [None, b"Backup", 3, ["Backup"]])
def test_find_takes_only_text(dirs, text):
    """find() refuses what is not a str, as set_enabled() does, rather than
    quietly finding nothing."""
    dirs.write(dirs.user, "a.desktop", "[Desktop Entry]\nName=Backup\n")
    with pytest.raises(TypeError):
        bolvi.find(text)
