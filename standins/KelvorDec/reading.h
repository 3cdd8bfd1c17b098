// Inside the stand-in: puts the memory readings back as they were at load.
#pragma once

void ResetReading();
