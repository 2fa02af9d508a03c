"""Debian's Chromium, headless, driven by Selenium: what the report page's
test and its load-time benchmark open the page with. The flags keep Chromium
off the network (no background requests, no updates, no sync), as this
machine's closed network refuses them and a page test must see only the
page's own requests; the performance log holds every request the page made."""
import contextlib
import json
import os
import shutil
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-default-apps", "--disable-extensions", "--hide-scrollbars")
# Schemes of requests that stay inside the file.
LOCAL_SCHEMES = ("file:", "data:", "blob:", "about:")


def missing():
    """Why the browser cannot run here, or None."""
    for path, package in ((CHROMIUM, "chromium"), (DRIVER, "chromium-driver")):
        if not os.access(path, os.X_OK):
            return f"{path} is missing (Debian: {package}; bash .ci/setup installs it)"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "this Python has no Selenium (Debian: python3-selenium; bash .ci/setup installs it)"
    return None


@contextlib.contextmanager
def browser(width=1400, height=1000):
    """A headless Chromium with a new empty profile, logging the console and the network."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    profile = tempfile.mkdtemp(prefix="packscan-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in FLAGS + ("--user-data-dir=" + profile, f"--window-size={width},{height}"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    # The browser is not ours: it starts without the sanitizers' run time
    # that a sanitizer build's tests preload for the module.
    plain = {key: value for key, value in os.environ.items() if key not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    driver = webdriver.Chrome(service=Service(DRIVER, env=plain), options=options)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def open_page(driver, path):
    """Opens a local file, after the logs of what the browser did before (its
    own start page) are read and dropped: what is logged from here on is the
    page's."""
    driver.get("about:blank")
    driver.get_log("performance")
    driver.get_log("browser")
    driver.get("file://" + os.path.abspath(path))


def wait_for(driver, script, seconds=30):
    """Waits until the script returns something true; returns it (or the last falsy value)."""
    end = time.monotonic() + seconds
    while True:
        value = driver.execute_script(script)
        if value or time.monotonic() > end:
            return value
        time.sleep(0.02)


def requested_urls(driver):
    """Every URL the page asked the network layer for since the last call."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if not message.get("method", "").startswith("Network."):
            continue
        params = message.get("params", {})
        for url in (params.get("request", {}).get("url"), params.get("url")):
            if url:
                urls.append(url)
    return urls


def leaving(urls):
    """The URLs that would leave the file: any scheme but file, data, blob and about."""
    return [url for url in urls if not url.startswith(LOCAL_SCHEMES)]


def console(driver):
    """The browser's console messages since the last call."""
    return driver.get_log("browser")
