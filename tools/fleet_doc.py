"""The files that docs/fleet.md gives to paste: each is the fenced block right
after a line "<!-- arquivo: NAME -->"."""
import pathlib
import re

BLOCK = re.compile(r"^<!-- arquivo: (\S+) -->\n```[a-z]*\n(.*?)^```$", re.M | re.S)


def files(root):
    text = pathlib.Path(root, "docs", "fleet.md").read_text(encoding="utf-8")
    return {name: body for name, body in BLOCK.findall(text)}


def write(root, name, folder):
    path = pathlib.Path(folder, name)
    path.write_text(files(root)[name], encoding="utf-8")
    return path
