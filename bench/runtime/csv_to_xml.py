#!/usr/bin/env python3
"""The CSV-like converter of the benchmarks written the way a user might write it in Python
with re and xml.etree: rows of comma-separated fields to <table><row><f>...</f></row></table>.
Usage: csv_to_xml.py INPUT OUTPUT"""
import re
import sys
import xml.etree.ElementTree as ET

FIELD = re.compile(r'[^,\r\n"]*')
NEWLINE = re.compile(r'\r?\n')


def convert(text):
    root = ET.Element('table')
    pos, end = 0, len(text)
    while pos < end:
        row = ET.SubElement(root, 'row')
        while True:
            m = FIELD.match(text, pos)
            f = ET.SubElement(row, 'f')
            if m.end() > pos:
                f.text = m.group(0)
            pos = m.end()
            if pos < end and text[pos] == ',':
                pos += 1
                continue
            break
        m = NEWLINE.match(text, pos)
        if m:
            pos = m.end()
        elif pos < end:
            raise SystemExit(f'failed at {pos}')
    return root


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        text = f.read()
    ET.ElementTree(convert(text)).write(sys.argv[2], encoding='UTF-8', xml_declaration=True)


if __name__ == '__main__':
    main()
