-- One merge as a host without a background shell runs it (Lightroom Classic): zelvatrin
-- writes into the plug-in's work folder under a plain name, and only after an OK the merged
-- files are moved beside the frames by the host's own (Unicode-safe) file calls. So no
-- frame or output path goes through the process start; the frames travel in the list file.
-- The host supplies what its SDK does:
--   host.start(command)       start the command; return at once (a task of its own)
--   host.finished()           the exit code once the command is over, else nil
--   host.sleep(seconds)       let the host's interface run
--   host.progress(percent)    show the overall percent (0 to 100)
--   host.cancelled()          true once the user asked to stop
--   host.exists(path)         whether a file is there
--   host.move(from, to)       move a file; true or nil and an error
local job_module = require "zelvatrin_job"

local M = {}

--- Runs one merge. `options`: program, frames, split, ca_correction, work_folder, style,
--- relative, extension (".dng"), separator of the host's paths. Returns
--- {token, code, text, outputs (final paths), frames} or nil and an error text.
function M.merge(host, options)
  local extension = options.extension or ".dng"
  local separator = options.separator or "/"
  local frames = {}
  for i, path in ipairs(options.frames) do frames[i] = path end
  table.sort(frames)  -- burst order is the camera's file numbering
  if #frames == 0 then return nil, "no photos selected" end
  local folder, stem = job_module.split_path(frames[1])
  local final, err = job_module.free_output(options.final_folder or folder, stem, extension,
    options.split or 1, separator, host.exists)
  if not final then return nil, err end
  local staged = "merged" .. extension
  if not options.relative then staged = job_module.join(options.work_folder, staged, separator) end
  local run
  run, err = job_module.prepare({ program = options.program, frames = frames, output = staged,
    split = options.split, ca_correction = options.ca_correction, work_folder = options.work_folder,
    style = options.style, relative = options.relative })
  if not run then return nil, err end
  local command
  command, err = run:command()
  if not command then run:cleanup() return nil, err end

  host.start(command)
  local code
  repeat
    host.sleep(0.25)
    local percent = run:progress()
    if percent then host.progress(percent) end
    if host.cancelled() and not run.cancel_requested then run:cancel() end
    code = host.finished()
  until code

  local report
  report, err = run:result(code)
  local result = report and { token = report.token, code = report.code, outputs = {}, frames = frames,
                              text = job_module.describe(report) }
  if report and report.token == "OK" then
    if run.cancel_requested then
      result.token, result.text = "CANCELLED", "The merge was cancelled."
    else
      local targets = job_module.planned_outputs(final, run.split)
      for i, path in ipairs(report.outputs) do
        local moved, move_err = host.move(path, targets[i])
        if not moved then
          result.token = "WRITE_ERROR"
          result.text = "The merge could not be moved to " .. targets[i] .. ": " .. tostring(move_err)
          break
        end
        result.outputs[i] = targets[i]
      end
    end
  end
  -- Whatever was not moved out stays in the work folder, which goes now.
  if report then for _, path in ipairs(report.outputs) do os.remove(path) end end
  run:cleanup()
  if not report then return nil, err end
  return result
end

return M
