// The observation log.
#include "platform/firmware/trace.h"

namespace emu {

const char* TraceKindName(TraceKind Kind) {
  switch (Kind) {
  case TraceKind::ImageLoaded:
    return "ImageLoaded";
  case TraceKind::ImageStarted:
    return "ImageStarted";
  case TraceKind::EventCreated:
    return "EventCreated";
  case TraceKind::EventClosed:
    return "EventClosed";
  case TraceKind::EventSignalled:
    return "EventSignalled";
  case TraceKind::CallbackRun:
    return "CallbackRun";
  case TraceKind::ProtocolInstalled:
    return "ProtocolInstalled";
  case TraceKind::ProtocolUninstalled:
    return "ProtocolUninstalled";
  case TraceKind::ProtocolReinstalled:
    return "ProtocolReinstalled";
  case TraceKind::ConfigurationTable:
    return "ConfigurationTable";
  case TraceKind::VariableWritten:
    return "VariableWritten";
  case TraceKind::VariableDeleted:
    return "VariableDeleted";
  case TraceKind::PoolLeftOver:
    return "PoolLeftOver";
  case TraceKind::PoolLeak:
    return "PoolLeak";
  case TraceKind::PoolKept:
    return "PoolKept";
  case TraceKind::PointerConverted:
    return "PointerConverted";
  case TraceKind::Reset:
    return "Reset";
  case TraceKind::PowerLoss:
    return "PowerLoss";
  case TraceKind::FaultInjected:
    return "FaultInjected";
  case TraceKind::Unsupported:
    return "Unsupported";
  case TraceKind::Breach:
    return "Breach";
  case TraceKind::BootServicesExited:
    return "BootServicesExited";
  case TraceKind::VirtualAddressMapSet:
    return "VirtualAddressMapSet";
  case TraceKind::Effect:
    return "Effect";
  case TraceKind::Hang:
    return "Hang";
  case TraceKind::EventStillArmed:
    return "EventStillArmed";
  case TraceKind::StackHighWater:
    return "StackHighWater";
  case TraceKind::PoolLongLived:
    return "PoolLongLived";
  case TraceKind::VariableRefused:
    return "VariableRefused";
  }
  return "?";
}

// The returned reference points into mRecords and can dangle after the next Add, which may
// reallocate the vector. Fill in further fields through it before anything else is logged.
TraceRecord& Trace::Add(TraceRecord Record) {
  Record.TimeNs = mClock.Nanoseconds();
  Record.Origin = mOrigin;
  mRecords.push_back(std::move(Record));
  return mRecords.back();
}

TraceRecord& Trace::Add(TraceKind Kind, std::string_view Service, std::string_view Detail) {
  TraceRecord Record;
  Record.Kind = Kind;
  Record.Service = Service;
  Record.Detail = Detail;
  return Add(std::move(Record));
}

// Returns copies in log order: they survive later growth of the log, but corrections made through
// At afterwards do not reach them.
std::vector<TraceRecord> Trace::Of(TraceKind Kind) const {
  std::vector<TraceRecord> Found;
  for (const auto& Record : mRecords) {
    if (Record.Kind == Kind) {
      Found.push_back(Record);
    }
  }
  return Found;
}

size_t Trace::Count(TraceKind Kind) const {
  size_t Found = 0;
  for (const auto& Record : mRecords) {
    Found += Record.Kind == Kind;
  }
  return Found;
}

} // namespace emu
