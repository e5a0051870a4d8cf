/** Resolves once the page has painted what is on screen now: after the next frame, in a task of
 *  its own, so that work started then does not hold back that frame. */
export function afterPaint(): Promise<void> {
  return new Promise((painted) => requestAnimationFrame(() => setTimeout(painted, 0)));
}
