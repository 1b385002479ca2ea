"""Type stubs of the module pellanor: The Pellanor's foraging model from Python."""
from typing import Iterable, Mapping, Optional, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

__version__: str

Value = Union[str, int, float]

def fields() -> list[dict[str, Optional[str]]]:
    """Every field of the main window: short_name (None when none), control_name, label, default, unit."""

class Result:
    """The records of one batch, in record order."""

    def __len__(self) -> int: ...
    @property
    def tidy(self) -> pd.DataFrame:
        """One row per record, repeat and day: pandas.read_csv() of pellanor-batch --tidy."""
    @property
    def seeds(self) -> list[int]:
        """The seed of each record."""
    @property
    def final_means(self) -> list[float]:
        """The mean final energy of each record, J, at full precision."""
    @property
    def command_line(self) -> list[str]:
        """The pellanor-batch arguments of the same batch."""
    def arrays(self, k: int) -> dict[str, npt.NDArray[np.float64]]:
        """Record k's equilibrium_time, end_of_day_energy_J and young_fed_time, shape (runs, cycles), read-only views."""
    def plot(self, k: int) -> npt.NDArray[np.uint8]:
        """Record k's plot, shape (800, 1900, 3), blue, green, red."""
    def plot_rgb(self, k: int) -> npt.NDArray[np.uint8]:
        """Record k's plot, shape (800, 1900, 3), red, green, blue (for matplotlib's imshow)."""
    def export(self, path: str) -> None:
        """Writes what pellanor-batch --out writes."""
    def manifest(self, path: str, export: str = "pellanor.csv", tidy: Optional[str] = "pellanor-tidy.csv",
                 plot: Optional[str] = "pellanor.png") -> None:
        """Writes what pellanor-batch --manifest path writes with those --out, --tidy and --plot names."""

def run(set: Mapping[str, Value] = {}, sweep: Mapping[str, Union[Value, Iterable[Value]]] = {}, unit: str = "s",
        seed: int = 1, jobs: Optional[int] = None, plot: bool = False, thickness: int = 1) -> Result:
    """Carries out every record pellanor-batch would for the same --set, --sweep, --unit, --seed and --thickness."""
