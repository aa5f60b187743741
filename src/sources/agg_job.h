// The source of one scheduled job. It produces the job's state under its own name, and the job's
// option bits under that name followed by "Threshold".
#pragma once

#include "sdk/suite/job_manager.h"
#include "src/sources/source.h"

namespace zv {

class AggJob final : public Extends<Source, IJobManagerCallback> {
 public:
  static Text ThresholdName(TextView name);

  using Extends::Extends;

  HRESULT ApplyRequest(PropertyBag& bag) override { return ApplyJobRequest(bag, 0); }

  // With a mask it sets or clears those option bits instead of switching the job.
  HRESULT ApplyJobRequest(const PropertyBag& bag, DWORD mask);

 private:
  void Start() override;
  void Disconnect() override;
  void OnJobChanged(IJob& job) override;

  void ReadJob(bool fire);
  DWORD ValueOf(IJob& job) const;
  bool Switch(IJob& job, DWORD value) const;

  Ref<DataEvent> value_;
  Ref<DataEvent> threshold_;
  SharedRef<IJobManager> manager_;
};

// Sets or clears option bits of a job, without saving it. False when the job refuses.
bool ChangeJobOptions(IJob& job, DWORD mask, bool set);

}  // namespace zv
