#!/usr/bin/env python3
"""Adds each country's name in the bundle's other languages to resources/area_codes.json.

Every entry keeps its English `name` (publishers ship this list and may replace it); the
optional `names` dictionary maps a language code to the name shown on a device in that
language. The names are the ISO 3166-1 translations that Debian's iso-codes package
ships: the short common name where ISO gives one ("South Korea"), else the ISO name.
An entry whose code ISO does not list, or whose name has no translation, keeps `name`
alone for that language.

Run from the repository's root after changing the list or the supported languages:
    python3 tools/gen_area_code_names.py
Needs the iso-codes package (/usr/share/iso-codes and /usr/share/locale/*/LC_MESSAGES).
"""

import gettext
import json
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIST = ROOT / "resources" / "area_codes.json"
CORE_STRINGS = ROOT / "resources" / "strings" / "core.json"
ISO_JSON = pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json")
LOCALE_DIR = "/usr/share/locale"
BASE_LANGUAGE = "en"


def languages():
    core = json.loads(CORE_STRINGS.read_text(encoding="utf-8"))
    listed = [l.strip() for l in core["supportedLanguages"].split(",") if l.strip()]
    return [l for l in listed if l != BASE_LANGUAGE]


def main():
    if not ISO_JSON.exists():
        sys.exit("iso-codes is not installed: " + str(ISO_JSON) + " is missing")
    iso = {c["alpha_2"]: c for c in json.loads(ISO_JSON.read_text(encoding="utf-8"))["3166-1"]}
    translations = {}
    for lang in languages():
        try:
            translations[lang] = gettext.translation("iso_3166-1", localedir=LOCALE_DIR, languages=[lang])
        except OSError:
            sys.exit("iso-codes has no " + lang + " translation of the ISO 3166-1 names")
    entries = json.loads(LIST.read_text(encoding="utf-8"))
    for entry in entries:
        entry.pop("names", None)
        country = iso.get(entry.get("iso", "").upper())
        if not country:
            continue
        names = {}
        for lang, t in translations.items():
            for msgid in (country.get("common_name"), country["name"]):
                if not msgid:
                    continue
                shown = t.gettext(msgid)
                if shown != msgid:
                    names[lang] = shown
                    break
        if names:
            entry["names"] = names
    lines = [json.dumps(e, ensure_ascii=False, separators=(",", ":")) for e in entries]
    LIST.write_text("[\n  " + ",\n  ".join(lines) + "\n]\n", encoding="utf-8")
    print("wrote", len(entries), "entries to", LIST.relative_to(ROOT))


if __name__ == "__main__":
    main()
