"""Adds up the results that scripts/test collected and prints 'N passed, N failed'.

Each test that failed is named on a line of its own before it ("failed: NAME"),
so a log that keeps only its last lines still says which.

Reads CTest's JUnit file and any Vitest JSON report in the results folder;
a suite that was expected but left no report counts as one failure.
"""
import json
import pathlib
import sys
import xml.etree.ElementTree as ET

results = pathlib.Path(sys.argv[1])
passed = failed = 0
failed_names = []

junit = results / "ctest.xml"
if junit.exists():
    for case in ET.parse(junit).getroot().iter("testcase"):
        status = case.get("status", "run")
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            failed += 1
            failed_names.append(case.get("name", "?"))
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            continue
        else:
            passed += 1
else:
    print("no CTest report was written")
    failed += 1

for report in sorted(results.glob("*.json")):
    try:
        data = json.loads(report.read_text())
        passed += data.get("numPassedTests", 0)
        failed += data.get("numFailedTests", 0)
        names = [f"{report.stem}: {case.get('fullName', '?')}" for file in data.get("testResults", [])
                 for case in file.get("assertionResults", []) if case.get("status") == "failed"]
        failed_names += names or ([f"{report.stem}: {data['numFailedTests']} failed"] if data.get("numFailedTests") else [])
        if not data.get("success", True) and data.get("numFailedTests", 0) == 0:
            failed += 1  # the suite itself failed (a file that did not load)
            failed_names.append(f"{report.stem}: the suite did not run")
    except (OSError, ValueError) as error:
        print(f"unreadable report {report.name}: {error}")
        failed += 1

for name in failed_names:
    print(f"failed: {name}")
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
