--[[
zelvatrin.lua: merge Nikon pixel-shift bursts from darktable's lighttable.

Two actions in the "selected image[s]" module: "merge pixel-shift burst" merges the selected
frames; "merge every burst in this film roll" finds the complete bursts of the selection's
film roll with zelvatrin-bursts and merges each. zelvatrin runs in the background; a
darktable job shows its progress and cancels it. A merged DNG is imported beside its frames,
grouped with them as the group's leader and tagged zelvatrin|merged and zelvatrin|frames|<n>.

Needs darktable 4.2 or later (Lua API 9) and the plug-ins' protocol core
(zelvatrin_job.lua, zelvatrin_status.lua, zelvatrin_quote.lua) beside this file.
]]
local dt = require "darktable"
local job_module = require "zelvatrin_job"
local quote = require "zelvatrin_quote"

local MODULE = "zelvatrin"
local M = {}

if dt.configuration.api_version_major < 9 then
  dt.print_error("zelvatrin needs darktable 4.2 or later (Lua API 9)")
  return M
end

dt.preferences.register(MODULE, "program", "string", "zelvatrin: program",
  "path of the zelvatrin program (zelvatrin-bursts is looked for beside it)", "zelvatrin")
dt.preferences.register(MODULE, "split", "enum", "zelvatrin: outputs per burst",
  "1 merges the whole burst; 2, 4 or 8 split it into sub-bursts (as the frame count allows)",
  "1", "1", "2", "4", "8")
dt.preferences.register(MODULE, "ca_correction", "bool", "zelvatrin: lateral CA correction",
  "correct lateral chromatic aberration in the merge", true)
dt.preferences.register(MODULE, "output_folder", "string", "zelvatrin: output folder",
  "folder for merged files; empty puts them beside the frames", "")
dt.preferences.register(MODULE, "extension", "string", "zelvatrin: extension",
  "extension of merged files; darktable imports .dng", ".dng")

local function settings()
  local program = dt.preferences.read(MODULE, "program", "string")
  if program == "" then program = "zelvatrin" end
  local extension = dt.preferences.read(MODULE, "extension", "string")
  if extension == "" then extension = ".dng" end
  if string.sub(extension, 1, 1) ~= "." then extension = "." .. extension end
  return {
    program = program,
    split = tonumber(dt.preferences.read(MODULE, "split", "enum")) or 1,
    ca_correction = dt.preferences.read(MODULE, "ca_correction", "bool"),
    output_folder = dt.preferences.read(MODULE, "output_folder", "string"),
    extension = extension,
  }
end

local function bursts_program(program)
  local folder = string.match(program, "^(.*)/[^/]*$")
  return folder and (folder .. "/zelvatrin-bursts") or "zelvatrin-bursts"
end

local function image_path(image) return image.path .. "/" .. image.filename end

-- The frames in burst order: the camera numbers them in shooting order.
local function sorted_by_name(images)
  local list = {}
  for _, image in ipairs(images) do list[#list + 1] = image end
  table.sort(list, function(a, b) return image_path(a) < image_path(b) end)
  return list
end

local work_counter = 0
local function new_work_folder()
  work_counter = work_counter + 1
  local folder = string.format("%s/zelvatrin-%d-%d-%d", dt.configuration.tmp_dir, os.time(),
    math.random(100000, 999999), work_counter)
  if dt.control.execute("mkdir -p " .. quote.sh(folder)) ~= 0 then
    return nil, "cannot create the work folder " .. folder
  end
  return folder
end

local function remove_folder(folder)
  dt.control.execute("rm -rf " .. quote.sh(folder))
end

local function tag(image, name)
  dt.tags.attach(dt.tags.create(name), image)
end

-- Imports the merged files, leader of the frames' group, tagged.
local function adopt(outputs, frames)
  local imported = {}
  for _, path in ipairs(outputs) do
    local merged = dt.database.import(path)
    if merged then
      for _, frame in ipairs(frames) do frame:group_with(merged) end
      merged:make_group_leader()
      tag(merged, "zelvatrin|merged")
      tag(merged, "zelvatrin|frames|" .. #frames)
      imported[#imported + 1] = merged
    else
      dt.print_error("zelvatrin: darktable did not import " .. path)
    end
  end
  return imported
end

--- Merges one burst. `frames` are darktable images; `hooks.on_progress(run)` is called on
--- every poll (the tests cancel through it). Returns a result table:
--- {token, code, message, text, imported} or nil and an error text.
function M.merge_burst(frames, hooks, title)
  hooks = hooks or {}
  local options = settings()
  frames = sorted_by_name(frames)
  if #frames == 0 then return nil, "no images selected" end
  local paths = {}
  for i, frame in ipairs(frames) do paths[i] = image_path(frame) end
  local folder, stem = job_module.split_path(paths[1])
  if options.output_folder ~= "" then folder = options.output_folder end
  local output, err = job_module.free_output(folder, stem, options.extension, options.split)
  if not output then return nil, err end
  local work
  work, err = new_work_folder()
  if not work then return nil, err end
  local run
  run, err = job_module.prepare({ program = options.program, frames = paths, output = output,
    split = options.split, ca_correction = options.ca_correction, work_folder = work, style = "sh" })
  if not run then remove_folder(work) return nil, err end

  local progress = dt.gui.create_job(title or ("zelvatrin: merging " .. #frames .. " frames"), true,
    function() run:cancel() end)
  M.active_run = run
  dt.control.execute(assert(run:background_command()))
  local code
  repeat
    dt.control.sleep(250)
    local percent = run:progress()
    if percent and progress.valid then progress.percent = percent / 100 end
    if hooks.on_progress then hooks.on_progress(run) end
    code = run:exit_code()
  until code
  if progress.valid then progress.valid = false end
  M.active_run = nil

  local report
  report, err = run:result(code)
  run:cleanup()
  remove_folder(work)
  if not report then return nil, err end
  local result = { token = report.token, code = report.code, message = report.message,
                   text = job_module.describe(report), imported = {} }
  if report.token == "OK" and run.cancel_requested then
    -- The merge had finished when the cancel came: the user asked for nothing to be left.
    for _, path in ipairs(report.outputs) do os.remove(path) end
    result.token, result.text = "CANCELLED", "The merge was cancelled."
  elseif report.token == "OK" then
    result.imported = adopt(report.outputs, frames)
    result.text = "zelvatrin: merged " .. #frames .. " frames into " .. table.concat(report.outputs, ", ")
  end
  return result
end

local function show(result, err)
  if not result then
    dt.print("zelvatrin: " .. err)
    dt.print_error("zelvatrin: " .. err)
  else
    dt.print(result.text)
    if result.token ~= "OK" then dt.print_error("zelvatrin: " .. result.text) end
  end
end

--- Finds the complete bursts of a film roll with zelvatrin-bursts and merges each.
--- Returns a list of results (one per burst), or nil and an error text.
function M.merge_film_roll(film, hooks)
  local options = settings()
  local work, err = new_work_folder()
  if not work then return nil, err end
  local lists = work .. "/lists"
  local command = quote.sh(bursts_program(options.program)) .. " " .. quote.sh(film.path)
    .. " --lists " .. quote.sh(lists) .. " > " .. quote.sh(work .. "/bursts.txt") .. " 2>&1"
  if dt.control.execute(command) ~= 0 then
    local log = job_module.read_file(work .. "/bursts.txt") or ""
    remove_folder(work)
    return nil, "zelvatrin-bursts could not list " .. film.path .. ": " .. log
  end
  local by_name = {}
  local images = {}
  for i = 1, #film do
    local image = film[i]
    by_name[image.filename] = image
    images[#images + 1] = image
  end
  images = sorted_by_name(images)
  local bursts = {}
  for _, image in ipairs(images) do
    local _, stem = job_module.split_path(image.filename)
    local text = job_module.read_file(lists .. "/" .. stem .. ".txt")
    if text then
      local frames = {}
      for line in string.gmatch(text, "[^\n]+") do
        local name = string.match(line, "([^/]+)$")
        if by_name[name] then frames[#frames + 1] = by_name[name] end
      end
      bursts[#bursts + 1] = frames
    end
  end
  remove_folder(work)
  local results = {}
  for i, frames in ipairs(bursts) do
    local result, merge_err = M.merge_burst(frames, hooks,
      string.format("zelvatrin: burst %d of %d (%d frames)", i, #bursts, #frames))
    results[#results + 1] = result or { token = "ERROR", text = merge_err, imported = {} }
    show(result, merge_err)
    if result and result.token == "CANCELLED" then break end
  end
  if #bursts == 0 then dt.print("zelvatrin: no complete burst in " .. film.path) end
  return results
end

--- The two lighttable actions; `images` are the images the action acts on (the selection).
function M.on_merge_action(_, images)
  if #images == 0 then dt.print("zelvatrin: select the frames of one burst first") return end
  local result, err = M.merge_burst(images)
  show(result, err)
  return result, err
end

function M.on_film_roll_action(_, images)
  if #images == 0 then dt.print("zelvatrin: select an image of the film roll first") return end
  local results, err = M.merge_film_roll(images[1].film)
  if not results then show(nil, err) end
  return results, err
end

dt.gui.libs.image.register_action("zelvatrin_merge", "merge pixel-shift burst",
  function(event, images) M.on_merge_action(event, images) end,
  "merge the selected frames of one pixel-shift burst into a DNG, grouped with them")

dt.gui.libs.image.register_action("zelvatrin_merge_roll", "merge every burst in this film roll",
  function(event, images) M.on_film_roll_action(event, images) end,
  "find the complete pixel-shift bursts of the film roll and merge each")

return M
