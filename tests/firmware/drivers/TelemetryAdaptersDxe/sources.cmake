# The companion's two adapters, so that both routes hand the board driver the same blocks.
list(APPEND driver_sources ${PROJECT_SOURCE_DIR}/tests/firmware/companion/telemetry_adapters.cpp)
