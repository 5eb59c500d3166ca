# SPDX-License-Identifier: MIT
"""bolvi-settings: a window that lists the programs started at login and
switches them, built on the bolvi command and the bolvi Python module."""

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Adw", "1")

APP_ID = "org.example.BolviSettings"
VERSION = "0.1.0"
