// Placeholder until the market page lands: the frame shows a quiet empty state here.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';

registerPage({
  id: 'market',
  init: ({ container }) => emptyState(container, '行情', '指数、板块热度、人气榜与市场情绪将在这里展示。'),
});
