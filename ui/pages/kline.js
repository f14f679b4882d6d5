// Placeholder until the kline page lands: the frame shows a quiet empty state here.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';

registerPage({
  id: 'kline',
  init: ({ container }) => emptyState(container, 'K 线', 'K 线图、技术指标与筹码分布将在这里展示。'),
});
