# The companion's fixture HOBs, so that both routes hand the drivers the same records.
list(APPEND driver_sources ${PROJECT_SOURCE_DIR}/tests/firmware/companion/hob_fixture.cpp)
