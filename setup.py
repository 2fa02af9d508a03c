"""pip install --no-build-isolation .  builds the Python module `packscan` with
CMake (scikit-build) and installs it for the Python that runs pip; only the
module is built, not the programs or the tests."""
from skbuild import setup

setup(
    name="packscan",
    version="0.10.0",
    description="Packing scans of a rigid molecule with two copies of itself",
    packages=["packscan"],
    package_dir={"": "python"},
    package_data={"packscan": ["py.typed", "_packscan.pyi"]},
    cmake_install_dir="python",
    cmake_args=["-DBUILD_TESTING=OFF", "-DPACKSCAN_BENCHMARKS=OFF", "-DPACKSCAN_PYTHON_ONLY=ON"],
    cmake_install_target="install",
    python_requires=">=3.9",
)
