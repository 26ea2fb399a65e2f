# SPDX-License-Identifier: MIT
"""The programs the dissector's tests run, and the fuzz corpus."""


def pytest_addoption(parser):
    group = parser.getgroup("viq dissector")
    group.addoption("--tshark", required=True)
    group.addoption("--text2pcap", required=True)
    group.addoption("--viqmsg", required=True,
                    help="viqmsg, whose parse --json and check --json are the reference")
    group.addoption("--dissector", required=True, help="tools/wireshark/viq.lua")
    group.addoption("--check-table", required=True,
                    help="tests/viqmsg/check_cases.txt, viqmsg check's table of cases")
    group.addoption("--corpus", action="append", default=[], help="a folder of fuzz inputs")
