-- The scene of bench/bench_particles.cpp in LOVE's own particle system: a
-- stream of 100 particles a frame living 100 frames (10,000 alive), each with
-- a random speed, direction and spin, gravity, a size and three colours over
-- its life. Prints the mean update and draw time of one frame in microseconds:
--   love run <frames>  ->  "particles=<n> update_us=<t> draw_us=<t>"
-- Frames step by 1/60 s, so a frame here is a step of the engine's system.
local frames = tonumber(arg[2] or arg[1]) or 600

function love.run()
  return function()
    local dt = 1 / 60
    local data = love.image.newImageData(64, 64)
    data:mapPixel(function(x, y)
      local dx, dy = x + 0.5 - 32, y + 0.5 - 32
      local a = math.max(0, math.min(1, 30.5 - math.sqrt(dx * dx + dy * dy)))
      return 1, 1, 1, a
    end)
    local image = love.graphics.newImage(data)
    local ps = love.graphics.newParticleSystem(image, 10000)
    ps:setPosition(320, 180)
    ps:setEmissionArea("uniform", 100, 50)
    ps:setEmissionRate(100 / dt)
    ps:setParticleLifetime(100 * dt)
    ps:setSpeed(1 / dt, 3 / dt)
    ps:setDirection(0)
    ps:setSpread(2 * math.pi)
    ps:setLinearAcceleration(0, 0.05 / (dt * dt), 0, 0.05 / (dt * dt))
    ps:setSizes(0.05, 0.125)
    ps:setSizeVariation(0.5)
    ps:setRotation(0, 2 * math.pi)
    ps:setSpin(2 * math.pi / 180 / dt)
    ps:setColors(1, 1, 0, 1, 1, 0.5, 0, 0.8, 1, 0, 0, 0)
    ps:start()

    for _ = 1, 120 do ps:update(dt) end

    local clock = love.timer.getTime
    local update, draw = 0, 0
    for _ = 1, frames do
      local t0 = clock()
      ps:update(dt)
      local t1 = clock()
      love.graphics.clear(0.06, 0.08, 0.16)
      love.graphics.draw(ps)
      love.graphics.present()
      draw = draw + (clock() - t1)
      update = update + (t1 - t0)
    end
    io.write(string.format("particles=%d update_us=%.3f draw_us=%.3f\n", ps:getCount(),
                           update / frames * 1e6, draw / frames * 1e6))
    io.flush()
    return 0
  end
end
