"""pip install --no-build-isolation .  builds the Python module `packscan` with
CMake (scikit-build) and installs it, with its console scripts packscan-screen
and packscan-plot, for the Python that runs pip; only the module is built, not
the programs or the tests. The name, the scripts and the requirements are in
pyproject.toml; the version is the project's, read from CMakeLists.txt."""
import re

from skbuild import setup


def project_version():
    with open("CMakeLists.txt", encoding="utf-8") as cmake:
        return re.search(r"project\(packscan VERSION ([0-9.]+)", cmake.read()).group(1)


setup(
    version=project_version(),
    packages=["packscan", "packscan.screen", "packscan.plot"],
    package_dir={"": "python"},
    package_data={"packscan": ["py.typed", "_packscan.pyi"], "packscan.screen": ["report_assets/*"]},
    cmake_install_dir="python",
    cmake_args=["-DBUILD_TESTING=OFF", "-DPACKSCAN_BENCHMARKS=OFF", "-DPACKSCAN_PYTHON_ONLY=ON"],
    cmake_install_target="install",
)
